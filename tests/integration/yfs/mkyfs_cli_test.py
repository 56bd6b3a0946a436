"""mkyfs as a user meets it: usage, errors and warnings, and a volume made
inside a GPT partition that the loader's boot volume search chooses."""

import os
import socket
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from quelt_fixtures import (TemporaryImages, bootfs_json, have_tools, main,
                            make_blank_image, make_random_image, sgdisk)
import yfs_trees
from yfs_trees import MKYFS

MiB = 1024 * 1024
NATIVE_TYPE = "59465331-3BA3-10F1-802A-5175656C7421"


def run_mkyfs(*args):
    return subprocess.run([MKYFS, *[str(a) for a in args]],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)


class MkyfsCliTest(TemporaryImages):
    def setUp(self):
        super().setUp()
        self.source = self.path("source")
        yfs_trees.make_basic(self.source)
        self.image = self.path("out.img")

    def assertFails(self, completed, code, message):
        self.assertEqual(completed.returncode, code, completed)
        self.assertIn(message.encode(), completed.stderr)
        self.assertNotIn(b"Sanitizer", completed.stderr)

    def test_help(self):
        completed = run_mkyfs("--help")
        self.assertEqual(completed.returncode, 0)
        for text in (b"Usage: mkyfs", b"--block-size", b"--name", b"--size",
                     b"--offset", b"IMAGE DIRECTORY"):
            self.assertIn(text, completed.stdout)

    def test_bad_usage_exits_2(self):
        cases = [
            ([], "expected IMAGE and DIRECTORY"),
            ([self.image], "expected IMAGE and DIRECTORY"),
            ([self.image, self.source, "extra"], "expected IMAGE"),
            (["--frobnicate", self.image, self.source], "unknown option"),
            (["--block-size", "512", self.image, self.source], "not one of"),
            (["--block-size", "2k5", self.image, self.source],
             "not a byte count"),
            (["--block-size"], "needs a value"),
            (["--name", "n" * 32, self.image, self.source], "1 to 31 bytes"),
            (["--name", "", self.image, self.source], "1 to 31 bytes"),
            (["--name", "a/b", self.image, self.source], "'/'"),
            (["--size", "-5", self.image, self.source], "not a byte count"),
            (["--offset", "1M", self.image, self.source], "needs --size"),
            (["--node-size", "256", self.image, self.source], "power of two"),
            (["--block-size", "1024", "--node-size", "2048", self.image,
              self.source], "may not exceed"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                completed = run_mkyfs(*args)
                self.assertFails(completed, 2, message)
                self.assertIn(b"Try 'mkyfs --help'", completed.stderr)
                self.assertFalse(os.path.exists(self.image))

    def test_errors_exit_1(self):
        missing = self.path("missing")
        plain = os.path.join(self.source, "file-1")
        cases = [
            ([self.image, missing], "No such file"),
            ([self.image, plain], "not a directory"),
            (["--size", "64K", self.image, self.source], "does not fit in"),
            (["--block-size", "8192", "--size", "72K", self.image,
              self.source], "at least 10 blocks"),
            (["--offset", "0", "--size", "1M", missing + ".img",
              self.source], "No such file"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                completed = run_mkyfs(*args)
                self.assertFails(completed, 1, message)
                self.assertFalse(os.path.exists(self.image))

    def test_tree_too_large_names_what_it_needs(self):
        completed = run_mkyfs("--block-size", "1024", "--size", "80K",
                              self.image, self.source)
        self.assertFails(completed, 1, "does not fit in 81920 bytes")
        self.assertIn(b"it needs about", completed.stderr)

    def test_offset_range_must_lie_inside_the_image(self):
        disk = make_random_image(self.path("disk.img"), 2 * MiB, seed=9)
        with open(disk, "rb") as before:
            original = before.read()
        completed = run_mkyfs("--offset", "1M", "--size", "1M+1", disk,
                              self.source)
        self.assertFails(completed, 2, "not a byte count")
        completed = run_mkyfs("--offset", 1 * MiB + 512, "--size", "1M",
                              disk, self.source)
        self.assertFails(completed, 1, "does not fit in it")
        with open(disk, "rb") as after:
            self.assertEqual(after.read(), original)

    def test_unsupported_types_are_skipped_with_a_warning(self):
        os.mkfifo(os.path.join(self.source, "fifo"))
        server = socket.socket(socket.AF_UNIX)
        try:
            server.bind(os.path.join(self.source, "sock"))
            completed = run_mkyfs(self.image, self.source)
        finally:
            server.close()
        self.assertEqual(completed.returncode, 0, completed)
        self.assertIn(b"warning: skipping", completed.stderr)
        self.assertIn(b"fifo: FIFO not supported", completed.stderr)
        self.assertIn(b"sock: socket not supported", completed.stderr)
        result = bootfs_json([self.image], "ls", "/untitled")
        self.assertEqual(result.returncode, 0, result)
        names = [entry["path"].rsplit("/", 1)[1] for entry in result.json()]
        self.assertNotIn("fifo", names)
        self.assertNotIn("sock", names)
        self.assertIn("file-0", names)

    @staticmethod
    def partitioned_disk(path):
        make_blank_image(path, 24 * MiB)
        sgdisk(path, "-n", "1:2048:+4M", "-t", "1:EF00", "-n",
               "2:10240:+12M", "-t", "2:" + NATIVE_TYPE, "-c", "2:Quelt")
        return 10240 * 512, 12 * MiB

    def test_volume_in_a_gpt_partition_is_the_boot_volume(self):
        if not have_tools("sgdisk"):
            self.skipTest("sgdisk is missing")
        disk = self.path("disk.img")
        offset, size = self.partitioned_disk(disk)
        os.makedirs(os.path.join(self.source, "system"))
        completed = run_mkyfs("--offset", offset, "--size", size, "--name",
                              "Quelt", disk, self.source)
        self.assertEqual(completed.returncode, 0, completed)

        result = bootfs_json([disk], "probe")
        self.assertEqual(result.returncode, 0, result)
        boot = result.json()["boot_volume"]
        self.assertEqual(boot["name"], "Quelt")
        self.assertEqual(boot["file_system"], "YFS Filesystem")
        self.assertEqual(boot["offset"], offset)
        result = bootfs_json([disk], "tree", "/", "--hash")
        self.assertEqual(result.returncode, 0, result)
        self.assertEqual(yfs_trees.bootfs_listing(result.json()),
                         yfs_trees.expected_listing(self.source, "Quelt"))


if __name__ == "__main__":
    main()
