"""mkyfs never destroys data by surprise: it refuses to replace a disk that
holds a partition table or a foreign file system (unless --force), refuses
ranges over partition-table structures or across partition bounds, and
takes a partition's range from its GPT or MBR entry with --partition N."""

import hashlib
import os
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from quelt_fixtures import (TemporaryImages, bootfs_json, main,
                            make_blank_image, read_at, run_tool, sfdisk,
                            sgdisk, write_at)
import yfs_trees
from yfs_trees import MKYFS

MiB = 1024 * 1024
NATIVE_TYPE = "59465331-3BA3-10F1-802A-5175656C7421"


def run_mkyfs(*args):
    return subprocess.run([MKYFS, *[str(a) for a in args]],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def digest(path):
    with open(path, "rb") as image:
        return hashlib.sha256(image.read()).hexdigest()


class SafetyTest(TemporaryImages):
    def setUp(self):
        super().setUp()
        self.source = self.path("source")
        yfs_trees.make_basic(self.source)
        os.makedirs(os.path.join(self.source, "system"))

    def gpt_disk(self, name="gpt.img"):
        """150 MiB: ESP at 1 MiB (40 MiB), native partition behind it."""
        disk = make_blank_image(self.path(name), 150 * MiB)
        sgdisk(disk, "-n", "1:2048:+40M", "-t", "1:EF00",
               "-n", "2:0:+100M", "-t", "2:" + NATIVE_TYPE, "-c", "2:Quelt")
        return disk

    def mbr_disk(self, name="mbr.img"):
        """A primary, an extended partition with two logical ones."""
        disk = make_blank_image(self.path(name), 64 * MiB)
        sfdisk(disk, "label: dos\n"
               "start=2048, size=16384, type=83\n"
               "start=20480, size=100000, type=5\n"
               "start=22528, size=20480, type=eb\n"
               "start=45056, size=20480, type=83\n")
        return disk

    def assertRefused(self, completed, image, before, message, code=1):
        """The exit code, one line on standard error naming the reason,
        and the image untouched."""
        self.assertEqual(completed.returncode, code, completed)
        lines = completed.stderr.decode("utf-8", "replace").splitlines()
        self.assertEqual(len(lines), 1 if code == 1 else 2, completed)
        self.assertIn(message, lines[0])
        self.assertNotIn(b"Sanitizer", completed.stderr)
        self.assertEqual(digest(image), before)

    def test_a_partitioned_disk_is_not_replaced(self):
        for disk in (self.gpt_disk(), self.mbr_disk()):
            with self.subTest(disk=os.path.basename(disk)):
                before = digest(disk)
                completed = run_mkyfs(disk, self.source)
                self.assertRefused(completed, disk, before,
                                   "partition table with")
                self.assertIn(b"--force", completed.stderr)

    def test_force_replaces_a_partitioned_disk(self):
        disk = self.gpt_disk()
        completed = run_mkyfs("--force", disk, self.source)
        self.assertEqual(completed.returncode, 0, completed)
        self.assertLess(os.path.getsize(disk), 150 * MiB)
        result = bootfs_json([disk], "ls", "/untitled")
        self.assertEqual(result.returncode, 0, result)

    def test_a_foreign_file_system_is_not_replaced(self):
        fat = self.path("fat.img")
        run_tool("mkfs.fat", "-F", "32", "-C", fat, str(64 * 1024))
        before = digest(fat)
        self.assertRefused(run_mkyfs(fat, self.source), fat, before,
                           "holds a FAT32 file system")
        self.assertEqual(run_mkyfs("--force", fat, self.source).returncode, 0)

    def test_an_earlier_volume_is_replaced(self):
        image = self.path("volume.img")
        for size in ("8M", "4M"):
            completed = run_mkyfs("--size", size, image, self.source)
            self.assertEqual(completed.returncode, 0, completed)
        self.assertEqual(os.path.getsize(image), 4 * MiB)

    def test_ranges_over_table_structures_are_refused(self):
        gpt = self.gpt_disk()
        mbr = self.mbr_disk()
        end = 150 * MiB
        # The first extended boot record links to the second one.
        link = struct.unpack("<I", read_at(mbr, 20480 * 512 + 462 + 8, 4))[0]
        second_record = (20480 + link) * 512
        cases = [
            (gpt, 0, MiB, "protective MBR"),
            (gpt, 1000, MiB, "primary GPT header"),
            (gpt, 1024, MiB, "primary GPT entry array"),
            (gpt, end - 2 * MiB, 2 * MiB, "backup GPT"),
            (mbr, 0, MiB, "the MBR"),
            (mbr, second_record, MiB, "extended boot record of partition 6"),
        ]
        for disk, offset, size, message in cases:
            with self.subTest(offset=offset, message=message):
                before = digest(disk)
                completed = run_mkyfs("--offset", offset, "--size", size,
                                      disk, self.source)
                self.assertRefused(completed, disk, before, message)
                self.assertIn(b"overlaps", completed.stderr)
                # Not even --force writes over a partition table.
                completed = run_mkyfs("--force", "--offset", offset,
                                      "--size", size, disk, self.source)
                self.assertRefused(completed, disk, before, message)

    def test_ranges_across_partition_bounds_are_refused(self):
        disk = self.gpt_disk()
        before = digest(disk)
        cases = [
            (MiB, 41 * MiB, "partition 1"),
            (40 * MiB, 4 * MiB, "partition 1"),
            (42 * MiB, 101 * MiB, "partition 2"),
        ]
        for offset, size, partition in cases:
            with self.subTest(offset=offset, size=size):
                completed = run_mkyfs("--offset", offset, "--size", size,
                                      disk, self.source)
                self.assertRefused(completed, disk, before,
                                   "crosses the bounds of " + partition)

    def test_a_file_system_reaching_into_the_range_needs_force(self):
        fat = self.path("fat.img")
        run_tool("mkfs.fat", "-F", "32", "-C", fat, str(64 * 1024))
        before = digest(fat)
        completed = run_mkyfs("--offset", "8M", "--size", "4M", fat,
                              self.source)
        self.assertRefused(completed, fat, before, "reaches into the FAT32")
        completed = run_mkyfs("--force", "--offset", "8M", "--size", "4M",
                              fat, self.source)
        self.assertEqual(completed.returncode, 0, completed)

    def test_partition_number_takes_the_gpt_entry(self):
        disk = self.gpt_disk()
        completed = run_mkyfs("--partition", 2, "--name", "Quelt", disk,
                              self.source)
        self.assertEqual(completed.returncode, 0, completed)
        result = bootfs_json([disk], "probe")
        self.assertEqual(result.returncode, 0, result)
        boot = result.json()["boot_volume"]
        self.assertEqual((boot["name"], boot["offset"], boot["size"]),
                         ("Quelt", 41 * MiB, 100 * MiB))
        # Writing it again replaces its own volume in place.
        completed = run_mkyfs("--partition", 2, disk, self.source)
        self.assertEqual(completed.returncode, 0, completed)

    def test_partition_number_takes_mbr_primary_and_logical_entries(self):
        disk = self.mbr_disk()
        for number, offset, size in ((1, 2048, 16384), (5, 22528, 20480),
                                     (6, 45056, 20480)):
            with self.subTest(partition=number):
                completed = run_mkyfs("--partition", number, "--name",
                                      "p%d" % number, disk, self.source)
                self.assertEqual(completed.returncode, 0, completed)
                result = bootfs_json([disk], "volumes")
                self.assertEqual(result.returncode, 0, result)
                self.assertIn("p%d" % number,
                              [v["name"] for v in result.json()])
                parts = bootfs_json([disk], "parts").json()
                self.assertIn((offset * 512, size * 512, "YFS Filesystem"),
                              [(p["offset"], p["size"], p["content_type"])
                               for p in parts])

    def test_unusable_partition_numbers(self):
        gpt = self.gpt_disk()
        mbr = self.mbr_disk()
        blank = make_blank_image(self.path("blank.img"), 8 * MiB)
        cases = [
            (gpt, 3, "has no partition 3"),
            (mbr, 2, "is an extended partition"),
            (mbr, 7, "has no partition 7"),
            (blank, 1, "holds no partition table"),
        ]
        for disk, number, message in cases:
            with self.subTest(disk=os.path.basename(disk), number=number):
                before = digest(disk)
                completed = run_mkyfs("--partition", number, disk,
                                      self.source)
                self.assertRefused(completed, disk, before, message)

    def test_partition_option_conflicts_are_usage_errors(self):
        disk = self.gpt_disk()
        before = digest(disk)
        for args in (["--partition", 2, "--offset", "43M"],
                     ["--partition", 2, "--size", "1M"],
                     ["--partition", 0]):
            with self.subTest(args=args):
                completed = run_mkyfs(*args, disk, self.source)
                self.assertRefused(completed, disk, before, "--partition",
                                   code=2)

    def test_damaged_tables_are_read_within_bounds(self):
        # A primary GPT header with a valid checksum that claims 2^32-1
        # entries, and an MBR whose extended chain loops on itself.
        gpt = self.gpt_disk()
        header = bytearray(read_at(gpt, 512, 92))
        header[80:84] = struct.pack("<I", 0xFFFFFFFF)
        header[16:20] = b"\0\0\0\0"
        header[16:20] = struct.pack("<I", zlib.crc32(bytes(header)))
        write_at(gpt, 512, bytes(header))
        mbr = self.mbr_disk()
        link = struct.pack("<BBBBBBBBII", 0, 0, 0, 0, 5, 0, 0, 0, 0, 100000)
        write_at(mbr, 20480 * 512 + 462, link)
        for disk in (gpt, mbr):
            with self.subTest(disk=os.path.basename(disk)):
                completed = run_mkyfs("--partition", 1, disk, self.source)
                self.assertIn(completed.returncode, (0, 1), completed)
                self.assertNotIn(b"Sanitizer", completed.stderr)
                self.assertNotIn(b"runtime error", completed.stderr)


if __name__ == "__main__":
    main()
