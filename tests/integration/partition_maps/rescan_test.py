"""The partitions of a GPT disk after the boot search, when the loader mounts
everything else for the boot menu (the dry-run boot of a volume without a
kernel goes there): a FAT32 ESP made by mkfs.fat, whose boot sector carries
the 0x55AA signature, and a partition holding an MBR of its own must not be
taken for whole disks with an Intel partition map."""

import os
import sys

sys.path.insert(0, os.path.dirname(__file__))

from partition_tools import YEO_TYPE  # noqa: E402
from quelt_fixtures import (TemporaryImages, bootfs_json, main,  # noqa: E402
                            make_blank_image, read_at, run_tool, sfdisk,
                            sgdisk, write_at)

MiB = 1024 * 1024
SECTOR = 512
MKYFS = os.path.join(os.environ.get("QUELT_BIN_DIR", "build/bin"), "mkyfs")


class RescanTest(TemporaryImages):
    def yfs(self, image, offset, size, name):
        tree = self.path("tree-" + name)
        os.makedirs(os.path.join(tree, "system"))
        run_tool(MKYFS, "--name", name, "--offset", str(offset), "--size",
                 str(size), image, tree)

    def copy_into(self, disk, offset, source):
        with open(source, "rb") as data:
            write_at(disk, offset, data.read())

    def test_partitions_below_the_gpt_stay_partitions(self):
        disk = make_blank_image(self.path("disk.img"), 96 * MiB)
        sgdisk(disk, "-n", "1:2048:+40M", "-t", "1:EF00",
               "-n", "2:83968:+16M", "-t", "2:8300",
               "-n", "3:116736:+16M", "-t", "3:" + YEO_TYPE, "-c", "3:Quelt")

        esp = make_blank_image(self.path("esp.img"), 40 * MiB)
        run_tool("mkfs.fat", "-F", "32", esp)
        self.assertEqual(read_at(esp, 510, 2), b"\x55\xaa")
        self.copy_into(disk, 2048 * SECTOR, esp)

        # An MBR inside the second partition, with a volume of its own.
        nested = make_blank_image(self.path("nested.img"), 16 * MiB)
        sfdisk(nested, "label: dos\nstart=2048, size=16384, type=83\n")
        self.yfs(nested, 2048 * SECTOR, 8 * MiB, "Inner")
        self.copy_into(disk, 83968 * SECTOR, nested)

        # The boot volume holds no kernel, so the boot goes on to the menu
        # and mounts the other partitions first.
        self.yfs(disk, 116736 * SECTOR, 16 * MiB, "Quelt")
        result = bootfs_json([disk], "boot")
        self.assertNoCrash(result)
        report = result.json()
        self.assertFalse(report["started"])
        self.assertEqual(report["reason"], "no kernel on the boot volume")

        log = report["log"]
        mounts = [index for index, line in enumerate(log)
                  if "Partition::_Mount check for file_system" in line]
        self.assertEqual(len(mounts), 1, log)
        self.assertTrue(any(line.startswith("check for partitioning_system")
                            for line in log[mounts[0]:]),
                        "no partition was scanned after the boot search")
        # No partition below the GPT answers as an Intel map, empty or not.
        self.assertNotIn("  priority: 500", log)
        self.assertNotIn("  priority: 810", log)


if __name__ == "__main__":
    main()
