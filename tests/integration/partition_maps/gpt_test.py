"""GUID partition tables made by sgdisk: what bootfs --json parts reports
must agree with sgdisk -i on every partition's offset, size and name, and
the type names must be the loader's for the type GUIDs. A damaged primary
header or entry array is replaced by the backup copy."""

import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(__file__))

from partition_tools import (GPT_TYPE_NAMES, UNKNOWN_TYPE, YEO_TYPE,  # noqa
                             bootfs_parts, children_of, fdisk_gpt_partitions,
                             sgdisk_partitions)
from quelt_fixtures import (TemporaryImages, bootfs_json, fdisk_gpt_4k,  # noqa
                            main, make_blank_image, read_at, run_bootfs,
                            sgdisk, write_at)

MiB = 1024 * 1024
LONG_NAME = "a name of thirty-six characters lon"


def loader_name(name):
    """A GPT name as the loader keeps it: at most 31 bytes of UTF-8, cut on
    a character boundary."""
    data = b""
    for character in name:
        encoded = character.encode("utf-8")
        if len(data) + len(encoded) > 31:
            break
        data += encoded
    return data.decode("utf-8")


def flip_byte(image, offset):
    byte = read_at(image, offset, 1)
    write_at(image, offset, bytes([byte[0] ^ 0xFF]))


class GptTest(TemporaryImages):
    @classmethod
    def setUpClass(cls):
        # sgdisk takes a second per write here, so the disk is made once;
        # every test damages its own copy.
        cls._source_directory = tempfile.TemporaryDirectory(
            prefix="quelt-it-gpt-")
        cls.source = make_blank_image(
            os.path.join(cls._source_directory.name, "gpt.img"), 32 * MiB)
        sgdisk(cls.source,
               "-n", "1:2048:+4M", "-t", "1:ef00", "-c", "1:EFI system",
               "-n", "2:0:+8M", "-t", "2:" + YEO_TYPE, "-c", "2:Quelt system",
               "-n", "3:0:+2M", "-t", "3:8200", "-c", "3:swap",
               # Entry 4 stays empty: the children are numbered without gaps.
               "-n", "5:0:+1M", "-t", "5:" + UNKNOWN_TYPE, "-c", "5:données",
               "-n", "6:0:0", "-t", "6:0700", "-c", "6:" + LONG_NAME)
        cls.expected = sgdisk_partitions(cls.source)

    @classmethod
    def tearDownClass(cls):
        cls._source_directory.cleanup()

    def make_disk(self):
        image = self.path("gpt.img")
        shutil.copyfile(self.source, image)
        return image

    def assertMatchesSgdisk(self, parts, expected, block_size=512):
        self.assertEqual(parts[0]["id"], "0")
        self.assertEqual(parts[0]["content_type"], "GUID Partition Map")
        children = children_of(parts, "0")
        self.assertEqual(len(children), len(expected), parts)
        for index, (child, entry) in enumerate(zip(children, expected)):
            with self.subTest(partition=entry["number"]):
                # Numbered as sgdisk numbers them.
                self.assertEqual(child["id"], "0.%d" % entry["number"])
                self.assertEqual(child["number"], entry["number"])
                self.assertEqual(child["offset"], entry["offset"])
                self.assertEqual(child["size"], entry["size"])
                self.assertEqual(child["name"], loader_name(entry["name"]))
                self.assertEqual(bytes.fromhex(child["name_hex"]),
                                 loader_name(entry["name"]).encode("utf-8"))
                self.assertEqual(child["type"],
                                 GPT_TYPE_NAMES.get(entry["type_guid"]))
                # bootfs also reports the block size of each partition.
                if "block_size" in child:
                    self.assertEqual(child["block_size"], block_size)

    def priority_of_gpt(self, image):
        """The GPT module's confidence as the scan logged it (times 1000)."""
        result = run_bootfs("-d", image, "parts", env_log=True)
        checking = False
        for line in result.error_text.splitlines():
            if line.startswith("check for partitioning_system: "):
                checking = line.endswith(": GUID Partition Map")
            elif checking and line.startswith("  priority: "):
                return int(line.split(": ")[1])
        return None

    def test_partitions_match_sgdisk(self):
        image = self.make_disk()
        expected = sgdisk_partitions(image)
        self.assertEqual(expected, self.expected)
        self.assertEqual([entry["number"] for entry in expected],
                         [1, 2, 3, 5, 6])
        parts = bootfs_parts(self, image)
        self.assertMatchesSgdisk(parts, expected)
        self.assertEqual(children_of(parts, "0")[1]["type"],
                         "Yeo File System")
        self.assertIsNone(children_of(parts, "0")[3]["type"])
        self.assertEqual(self.priority_of_gpt(image), 960)

    def test_damaged_primary_header_uses_backup(self):
        damages = {
            # A byte of the disk GUID: only the CRC is wrong.
            "crc": lambda image: flip_byte(image, 512 + 60),
            "signature": lambda image: write_at(image, 512, b"EFI TRAP"),
            "zeroed": lambda image: write_at(image, 512, bytes(512)),
        }
        for what, damage in damages.items():
            with self.subTest(damage=what):
                image = self.make_disk()
                damage(image)
                # sgdisk, too, reads the damaged disk from its backup.
                self.assertEqual(sgdisk_partitions(image), self.expected)
                self.assertMatchesSgdisk(bootfs_parts(self, image),
                                         self.expected)
                # The primary was rebuilt from the backup.
                self.assertEqual(self.priority_of_gpt(image), 750)

    def test_damaged_primary_entries_use_backup_array(self):
        image = self.make_disk()
        # The start block of entry 2 in the primary array at block 2.
        flip_byte(image, 2 * 512 + 128 + 32)
        self.assertEqual(sgdisk_partitions(image), self.expected)
        self.assertMatchesSgdisk(bootfs_parts(self, image), self.expected)
        self.assertEqual(self.priority_of_gpt(image), 960)

    def test_damaged_backup_alone_is_ignored(self):
        image = self.make_disk()
        size = os.path.getsize(image)
        flip_byte(image, size - 512 + 60)
        flip_byte(image, size - 512 - 32 * 512 + 40)
        self.assertEqual(sgdisk_partitions(image), self.expected)
        self.assertMatchesSgdisk(bootfs_parts(self, image), self.expected)
        self.assertEqual(self.priority_of_gpt(image), 960)

    def test_grown_disk_keeps_its_backup_where_the_primary_says(self):
        image = self.make_disk()
        with open(image, "ab") as output:
            output.write(bytes(MiB))
        # sgdisk finds the backup where the primary points, too.
        self.assertEqual(sgdisk_partitions(image), self.expected)
        self.assertMatchesSgdisk(bootfs_parts(self, image), self.expected)

    def test_both_copies_damaged(self):
        def both_headers(image):
            flip_byte(image, 512 + 60)
            flip_byte(image, os.path.getsize(image) - 512 + 60)

        def both_arrays(image):
            flip_byte(image, 2 * 512 + 40)
            flip_byte(image, os.path.getsize(image) - 33 * 512 + 40)

        for what, damage in (("headers", both_headers),
                             ("entry arrays", both_arrays)):
            with self.subTest(damage=what):
                image = self.make_disk()
                damage(image)
                result = bootfs_json([image], "parts")
                # Nothing else claims the disk: its protective MBR is left
                # to the GPT module, which refuses it.
                self.assertFailsCleanly(result)
                self.assertIn("nothing the loader recognises",
                              result.error_text)

    def test_4096_byte_sectors(self):
        # sgdisk assumes 512-byte sectors on image files and loop devices
        # need root, so fdisk writes the table for 4096-byte sectors
        # (without names).
        image = make_blank_image(self.path("4k.img"), 64 * MiB)
        fdisk_gpt_4k(image, [(256, "+4M"), (2048, "+16M"), (8192, "+16M")])
        expected = fdisk_gpt_partitions(image, 4096)

        self.assertEqual(len(expected), 3)
        self.assertEqual(expected[0]["offset"], 256 * 4096)
        parts = bootfs_parts(self, image, sector_size=4096)
        self.assertEqual(parts[0].get("block_size", 4096), 4096)
        self.assertMatchesSgdisk(parts, expected, block_size=4096)

        # Read as 512-byte sectors there is no GUID table at block 1.
        result = bootfs_json([image], "parts")
        self.assertNoCrash(result)
        if result.returncode == 0:
            self.assertNotEqual(result.json()[0]["content_type"],
                                "GUID Partition Map")


if __name__ == "__main__":
    main()
