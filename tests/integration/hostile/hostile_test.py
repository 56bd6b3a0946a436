"""The hostile corpus (hostile_images.py), made at test time and replayed:
every image ends each command with a clear error or a bounded result, and
each kind shows the behaviour that mends its fault."""

import os
import sys

import quelt_fixtures as fx

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile_images  # noqa: E402

BIN = os.environ.get("QUELT_BIN_DIR", "build/bin")
MKYFS = os.path.join(BIN, "mkyfs")
KERNEL_IMAGES = os.environ.get("QUELT_TEST_IMAGE_DIR", os.path.join(
    BIN, "..", "tests", "kernel"))
COMMANDS = [["parts"], ["volumes"], ["probe"], ["tree", "--hash"], ["boot"]]
# A guard only: the images end in well under a second per command.
TIMEOUT = 60


class HostileCorpus(fx.TemporaryImages):
    @classmethod
    def setUpClass(cls):
        cls._corpus = fx.tempfile.TemporaryDirectory(prefix="quelt-hostile-")
        cls.corpus = cls._corpus.name
        hostile_images.main_with(cls.corpus, MKYFS, KERNEL_IMAGES)

    @classmethod
    def tearDownClass(cls):
        cls._corpus.cleanup()

    def image(self, name):
        return os.path.join(self.corpus, name)

    def run_command(self, name, *command, json=False):
        args = (["--json"] if json else []) + ["-d", self.image(name)]
        result = fx.run_bootfs(*(args + list(command)), timeout=TIMEOUT)
        self.assertNoCrash(result)
        self.assertIn(result.returncode, (0, 1), repr(result))
        if result.returncode == 1:
            lines = result.error_text.splitlines()
            self.assertTrue(lines and lines[-1].startswith("bootfs: "),
                            repr(result))
        return result

    def test_every_image_and_command_ends_cleanly(self):
        images = sorted(os.listdir(self.corpus))
        self.assertGreaterEqual(len(images), 7, images)
        for name in images:
            for command in COMMANDS:
                with self.subTest(image=name, command=command):
                    result = self.run_command(name, *command)
                    self.assertLess(len(result.stdout), 4 << 20)

    def test_nested_maps_stop_at_the_partition_budget(self):
        result = self.run_command("gpt-nested.img", "parts", json=True)
        count = result.text.count('"offset"')
        self.assertGreater(count, 1000)
        self.assertLessEqual(count, 4096 + 1)
        log = fx.run_bootfs("-d", self.image("gpt-nested.img"), "parts",
                            env_log=True, timeout=TIMEOUT).error_text
        self.assertIn("partitions: limit of 4096 partitions reached", log)

    def test_forged_inode_numbers_are_refused(self):
        result = self.run_command("yfs-inode-zero.img", "tree", "--hash")
        self.assertEqual(result.returncode, 0, repr(result))
        fields = result.text.split()
        self.assertEqual(fields[:3], ["dir", "0", "-" * 64])
        self.assertEqual([name.lstrip("/") for name in fields[3:]],
                         ["hostile"])
        result = self.run_command("yfs-inode-zero.img", "ls", "/hostile/d")
        self.assertEqual(result.returncode, 1, repr(result))

    def test_a_directory_listing_itself_is_a_cycle(self):
        result = self.run_command("yfs-self-twice.img", "tree")
        self.assertEqual(result.returncode, 1, repr(result))
        self.assertIn("directory cycle", result.error_text)
        self.assertEqual(len(result.text.splitlines()), 4)

    def test_directory_dags_are_listed_once(self):
        result = self.run_command("yfs-dag.img", "tree", json=True)
        self.assertEqual(result.returncode, 0, repr(result))
        entries = result.json()
        self.assertEqual(len(entries), 1 + 2 * 40)
        references = [e for e in entries if "same_as" in e]
        self.assertEqual(len(references), 40)
        for entry in references:
            self.assertTrue(entry["path"].endswith("/b"), entry)
            self.assertEqual(entry["same_as"], entry["path"][:-1] + "a")

    def test_files_larger_than_their_volume_are_refused(self):
        result = self.run_command("yfs-huge-file.img", "cat", "/hostile/huge")
        self.assertEqual(result.returncode, 1, repr(result))
        self.assertEqual(result.stdout, b"")
        result = self.run_command("yfs-huge-file.img", "tree", "--hash")
        self.assertEqual([line.split()[-1].lstrip("/") for line in
                          result.text.splitlines()],
                         ["hostile", "hostile/filler"])

    def test_a_kernel_over_kernel_arguments_memory_shares_no_address(self):
        result = self.run_command("boot-kernel-overlap.img", "boot",
                                  json=True)
        report = result.json()
        # Placed away from what the kernel already sees (or refused).
        if not report["started"]:
            self.assertIn("loading kernel failed", "\n".join(report["log"]))
            return
        kernel = report["kernel"]
        start = int(kernel["text_region"]["start"], 16)
        end = int(kernel["data_region"]["start"], 16) \
            + kernel["data_region"]["size"]
        ranges = report["memory"]["kernel_args_ranges"]
        self.assertTrue(ranges)
        for area in ranges:
            first = int(area["start"], 16)
            self.assertTrue(first + area["size"] <= start or first >= end,
                            (area, hex(start), hex(end)))

    def test_many_modules_boot_with_the_rest_skipped(self):
        result = self.run_command("boot-many-modules.img", "boot", json=True)
        self.assertEqual(result.returncode, 0, repr(result))
        report = result.json()
        self.assertTrue(report["started"])
        loaded = len(report["modules"])
        self.assertGreater(loaded, 100)
        self.assertLess(loaded, 2000)
        self.assertIn("load_modules: %d modules loaded, the rest skipped"
                      % loaded, "\n".join(report["log"]))


if __name__ == "__main__":
    fx.main()
