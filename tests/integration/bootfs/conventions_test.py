"""bootfs follows the conventions of disk tools: options anywhere, one-line
usage errors, partitions numbered from 1 with their table entries, printed
paths that the other commands take back, same-named volumes that stay
reachable, JSON errors, ls -l and cp."""

import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "yfs"))

from quelt_fixtures import (TemporaryImages, main, make_blank_image,
                            run_bootfs, run_tool, sfdisk, sgdisk)
from yfs_trees import MKYFS

MiB = 1024 * 1024
NATIVE_TYPE = "59465331-3BA3-10F1-802A-5175656C7421"
TRY_HELP = "Try 'bootfs --help' for more information."
KERNEL_TIME = 1714564800  # 2024-05-01 12:00:00 UTC


def mkyfs(*args):
    subprocess.run([MKYFS, *[str(a) for a in args]], check=True,
                   stdout=subprocess.DEVNULL)


class ConventionsTest(TemporaryImages):
    def setUp(self):
        super().setUp()
        self.source = self.path("tree")
        os.makedirs(os.path.join(self.source, "system", "deep"))
        with open(os.path.join(self.source, "system", "kernel"), "wb") as f:
            f.write(b"kernel bytes")
        with open(os.path.join(self.source, "system", "deep", "x y"),
                  "wb") as f:
            f.write(b"spaced")
        os.symlink("kernel", os.path.join(self.source, "system", "link"))
        kernel = os.path.join(self.source, "system", "kernel")
        os.chmod(kernel, 0o640)
        os.utime(kernel, (KERNEL_TIME, KERNEL_TIME))
        self.volume = self.path("volume.img")
        mkyfs("--name", "Quelt", self.volume, self.source)

    def gpt_disk(self):
        """Partitions 1 and 3 only: numbers follow the entries, not the
        order."""
        disk = make_blank_image(self.path("gpt.img"), 32 * MiB)
        sgdisk(disk, "-n", "1:2048:+4M", "-t", "1:EF00",
               "-n", "3:0:+8M", "-t", "3:" + NATIVE_TYPE, "-c", "3:Quelt")
        mkyfs("--partition", 3, "--name", "Quelt", disk, self.source)
        return disk

    def test_options_may_follow_the_command(self):
        expected = run_bootfs("--json", "-d", self.volume, "ls", "/Quelt")
        self.assertEqual(expected.returncode, 0, repr(expected))
        for args in (["ls", "/Quelt", "-d", self.volume, "--json"],
                     ["ls", "--json", "/Quelt", "-d", self.volume],
                     ["-d", self.volume, "ls", "/Quelt", "--json"],
                     ["--json", "-d" + self.volume, "ls", "--", "/Quelt"]):
            with self.subTest(args=args):
                result = run_bootfs(*args)
                self.assertEqual(result.returncode, 0, repr(result))
                self.assertEqual(result.json(), expected.json())
        # After "--" nothing is an option.
        result = run_bootfs("-d", self.volume, "ls", "--", "--json")
        self.assertEqual(result.returncode, 2, repr(result))
        self.assertIn(b"begins with '/'", result.stderr)

    def test_a_usage_error_is_one_line_and_a_hint(self):
        cases = [
            [],
            ["-d", self.volume],
            ["-d", self.volume, "frobnicate"],
            ["ls", "/"],
            ["-d"],
            ["--bogus", "-d", self.volume, "parts"],
            ["-d", self.volume, "ls"],
            ["-d", self.volume, "parts", "extra"],
            ["-d", self.volume, "parts", "--hash"],
            ["-d", self.volume, "cp", "/Quelt"],
        ]
        for args in cases:
            with self.subTest(args=args):
                result = run_bootfs(*args)
                self.assertNoCrash(result)
                self.assertEqual(result.returncode, 2, repr(result))
                lines = result.error_text.splitlines()
                self.assertEqual(len(lines), 2, repr(result))
                self.assertTrue(lines[0].startswith("bootfs: "), lines[0])
                self.assertEqual(lines[1], TRY_HELP)
                self.assertEqual(result.stdout, b"")

    def test_partitions_are_numbered_from_1_with_their_entries(self):
        disk = self.gpt_disk()
        info = run_tool("sgdisk", "-i", "3", disk)
        unique = info.split("Partition unique GUID: ")[1].split()[0]
        result = run_bootfs("--json", "-d", disk, "parts")
        self.assertEqual(result.returncode, 0, repr(result))
        parts = {p["id"]: p for p in result.json()}
        self.assertEqual(sorted(parts), ["0", "0.1", "0.3"])
        self.assertEqual(parts["0.3"]["number"], 3)
        self.assertEqual(parts["0.3"]["type_guid"].upper(), NATIVE_TYPE)
        self.assertEqual(parts["0.3"]["unique_guid"].upper(), unique.upper())
        self.assertEqual(parts["0.1"]["type_guid"].upper(),
                         "C12A7328-F81F-11D2-BA4B-00A0C93EC93B")
        self.assertIsNone(parts["0.1"]["type_byte"])

        mbr = make_blank_image(self.path("mbr.img"), 64 * MiB)
        sfdisk(mbr, "label: dos\nstart=2048, size=16384, type=83\n"
               "start=20480, size=100000, type=5\n"
               "start=22528, size=20480, type=eb\n"
               "start=45056, size=20480, type=c\n")
        result = run_bootfs("--json", "-d", mbr, "parts")
        self.assertEqual(result.returncode, 0, repr(result))
        found = [(p["id"], p["parent"], p["number"], p["type_byte"])
                 for p in result.json()]
        self.assertEqual(found, [("0", None, None, None),
                                 ("0.1", "0", 1, 0x83), ("0.2", "0", 2, 5),
                                 ("0.5", "0.2", 5, 0xeb),
                                 ("0.6", "0.2", 6, 0x0c)])
        # The numbers are the ones mkyfs --partition takes.
        mkyfs("--partition", 6, "--name", "six", mbr, self.source)
        volumes = run_bootfs("--json", "-d", mbr, "volumes").json()
        self.assertEqual([(v["name"], v["partition"]) for v in volumes],
                         [("six", "0.6")])

    def assertTakesBack(self, images, path, kind):
        result = run_bootfs("--json", *images, "stat", path)
        self.assertEqual(result.returncode, 0, (path, repr(result)))
        self.assertEqual(result.json()["type"], kind, path)
        if kind == "file":
            result = run_bootfs(*images, "cat", path)
            self.assertEqual(result.returncode, 0, (path, repr(result)))

    def test_printed_paths_are_taken_back(self):
        disk = self.gpt_disk()
        images = ["-d", disk]
        tree = run_bootfs("--json", *images, "tree", "/")
        self.assertEqual(tree.returncode, 0, repr(tree))
        entries = tree.json()
        self.assertIn("/Quelt/system/deep/x y",
                      [entry["path"] for entry in entries])
        for entry in entries:
            self.assertTakesBack(images, entry["path"], entry["type"])
        text = run_bootfs(*images, "tree", "/Quelt/system")
        self.assertEqual(text.returncode, 0, repr(text))
        for line in text.text.splitlines():
            path = line[line.index(" /") + 1:].split(" -> ")[0]
            self.assertTrue(path.startswith("/Quelt/system/"), line)
            self.assertTakesBack(images, path, line.split()[0])
        listing = run_bootfs("--json", *images, "ls", "/Quelt/system/")
        for entry in listing.json():
            self.assertTakesBack(images, entry["path"], entry["type"])
        for volume in run_bootfs("--json", *images, "volumes").json():
            self.assertTakesBack(images, volume["path"], "dir")

    def test_same_named_volumes_stay_reachable(self):
        other_tree = self.path("other")
        os.makedirs(other_tree)
        with open(os.path.join(other_tree, "only-here"), "wb") as f:
            f.write(b"second volume")
        other = self.path("other.img")
        mkyfs("--name", "Quelt", other, other_tree)
        images = ["-d", self.volume, "-d", other]
        volumes = run_bootfs("--json", *images, "volumes")
        self.assertEqual(volumes.returncode, 0, repr(volumes))
        self.assertEqual([(v["name"], v["path"], v["partition"])
                          for v in volumes.json()],
                         [("Quelt", "/Quelt@0", "0"),
                          ("Quelt", "/Quelt@1", "1")])
        result = run_bootfs(*images, "cat", "/Quelt@1/only-here")
        self.assertEqual(result.returncode, 0, repr(result))
        self.assertEqual(result.stdout, b"second volume")
        result = run_bootfs(*images, "cat", "/Quelt@0/system/kernel")
        self.assertEqual(result.stdout, b"kernel bytes")
        tree = run_bootfs("--json", *images, "tree", "/")
        paths = [entry["path"] for entry in tree.json()]
        self.assertIn("/Quelt@1/only-here", paths)
        self.assertIn("/Quelt@0/system/kernel", paths)

    def test_json_errors_are_documents(self):
        missing = self.path("missing.img")
        cases = [
            (["ls", "/Quelt/nothing"], 1, "No such file or directory"),
            (["cat", "/Quelt/system"], 1, None),
            (["ls", "relative"], 2, None),
            (["frobnicate"], 2, None),
        ]
        for args, code, status in cases:
            with self.subTest(args=args):
                result = run_bootfs("--json", "-d", self.volume, *args)
                self.assertEqual(result.returncode, code, repr(result))
                document = result.json()
                self.assertEqual(sorted(document), ["error", "status"])
                self.assertTrue(document["error"])
                self.assertEqual(document["status"], status)
        result = run_bootfs("--json", "-d", missing, "parts")
        self.assertEqual(result.returncode, 1, repr(result))
        self.assertIn("missing.img", result.json()["error"])

    def test_probe_says_why_each_partition_is_or_is_not_a_candidate(self):
        disk = self.gpt_disk()
        sgdisk(disk, "-n", "2:0:+2M", "-t", "2:8300")
        result = run_bootfs("--json", "-d", disk, "probe")
        self.assertEqual(result.returncode, 0, repr(result))
        device = result.json()["devices"][0]
        self.assertIn("native type", device["candidates"][0]["why"])
        others = {o["offset"]: o["why"] for o in device["not_candidates"]}
        self.assertIn("EFI system partition", others[2048 * 512])
        linux = [why for why in others.values() if "Linux data" in why]
        self.assertEqual(len(linux), 1, others)
        text = run_bootfs("-d", disk, "probe").text
        self.assertIn("not a candidate: offset %d" % (2048 * 512), text)
        self.assertIn("a candidate because", text)

    def test_a_failed_boot_names_the_cause(self):
        with open(os.path.join(self.source, "system", "kernel_x86_64"),
                  "wb") as f:
            f.write(b"not an ELF image")
        image = self.path("bad-kernel.img")
        mkyfs("--name", "Quelt", image, self.source)
        result = run_bootfs("-d", image, "boot")
        self.assertFailsCleanly(result)
        self.assertIn("the kernel could not be loaded (kernel_x86_64: "
                      "loading kernel failed: ", result.error_text)
        # The status by its message, not in hex.
        cause = result.error_text.split("loading kernel failed: ")[1]
        self.assertRegex(cause, r"^[A-Z][a-z]+")
        # The boot log shows the loader's line with the status's message.
        log = run_bootfs("--json", "-d", image, "boot").json()["log"]
        failed = [line for line in log
                  if line.startswith("loading kernel failed: ")]
        self.assertEqual(len(failed), 1, log)
        self.assertRegex(failed[0], r"^loading kernel failed: [0-9a-f]{8}! "
                         r"\([A-Z][a-z]+.*\)$")

    def test_long_listing_and_stat_show_mode_time_and_link_target(self):
        result = run_bootfs("-d", self.volume, "ls", "-l", "/Quelt/system")
        self.assertEqual(result.returncode, 0, repr(result))
        lines = {line.split()[-1] if " -> " not in line
                 else line.split(" -> ")[0].split()[-1]: line
                 for line in result.text.splitlines()}
        self.assertTrue(lines["/Quelt/system/deep"].startswith("d"))
        self.assertTrue(lines["/Quelt/system/kernel"].startswith(
            "-rw-r----- "), lines)
        self.assertIn(" 12 2024-05-01 12:00:00  /Quelt/system/kernel",
                      lines["/Quelt/system/kernel"])
        self.assertTrue(lines["/Quelt/system/link"].startswith("l"))
        self.assertTrue(lines["/Quelt/system/link"].endswith(" -> kernel"))
        listing = run_bootfs("--json", "-d", self.volume, "ls", "-l",
                             "/Quelt/system").json()
        kernel = [entry for entry in listing
                  if entry["path"] == "/Quelt/system/kernel"][0]
        self.assertEqual((kernel["mode"], kernel["time"]),
                         ("-rw-r-----", KERNEL_TIME))
        for entry in listing:
            self.assertRegex(entry["mode"], r"^[-dl][-r][-w][-x]")
            self.assertGreater(entry["time"], 0)
        stat = run_bootfs("--json", "-d", self.volume, "stat",
                          "/Quelt/system/kernel").json()
        self.assertEqual((stat["mode"], stat["time"]),
                         ("-rw-r-----", KERNEL_TIME))

    def test_cp_copies_files_and_trees_keeping_links(self):
        out = self.path("out")
        os.makedirs(out)
        result = run_bootfs("-d", self.volume, "cp", "/Quelt/system",
                            "/Quelt/system/kernel", out)
        self.assertEqual(result.returncode, 0, repr(result))
        with open(os.path.join(out, "kernel"), "rb") as f:
            self.assertEqual(f.read(), b"kernel bytes")
        with open(os.path.join(out, "system", "deep", "x y"), "rb") as f:
            self.assertEqual(f.read(), b"spaced")
        link = os.path.join(out, "system", "link")
        self.assertTrue(os.path.islink(link))
        self.assertEqual(os.readlink(link), "kernel")
        # A missing source fails, the others are still copied.
        result = run_bootfs("-d", self.volume, "cp", "/Quelt/nothing",
                            "/Quelt/system/deep", out)
        self.assertFailsCleanly(result)
        self.assertTrue(os.path.isfile(os.path.join(out, "deep", "x y")))
        result = run_bootfs("-d", self.volume, "cp", "/Quelt/system",
                            self.path("no-such-dir"))
        self.assertFailsCleanly(result)


if __name__ == "__main__":
    main()
