"""A YFS volume at the start of a larger disk image: a run patched to lie
behind the volume (its group equal to the group count, or past the last
block inside the last group) must make bootfs cat fail, and never hand out
the bytes that follow the volume as file content."""

import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from quelt_fixtures import TemporaryImages, main, run_bootfs, write_at
import yfs_layout
import yfs_trees
from yfs_trees import MKYFS

MiB = 1024 * 1024
BLOCK = 2048
# What lies behind the volume: a pattern that shows wherever it appears.
FOREIGN = bytes(range(256)) * 8


class VolumeBoundsTest(TemporaryImages):
    def make_image(self, ag_shift):
        """A 1 MiB volume (512 blocks of 2 KiB) in a 4 MiB image whose last
        3 MiB hold FOREIGN; returns the image and the layout reader."""
        source = self.path("source")
        os.makedirs(source, exist_ok=True)
        yfs_trees.write_file(os.path.join(source, "file"), b"inside" * 300)
        image = self.path("disk.img")
        subprocess.run([MKYFS, "--block-size", str(BLOCK), "--ag-shift",
                        str(ag_shift), "--size", "1M", "--name", "vol",
                        image, source], check=True, stdout=subprocess.DEVNULL)
        with open(image, "r+b") as disk:
            disk.truncate(MiB)
            disk.seek(MiB)
            disk.write(FOREIGN * (3 * MiB // len(FOREIGN)))
        volume = yfs_layout.Volume(image)
        volume.data = volume.data[:MiB]
        volume.check_super_block()
        return image, volume

    def file_inode(self, volume):
        found = []
        volume.walk(lambda path, inode, parent: found.append(inode)
                    if path == b"file" else None)
        self.assertEqual(len(found), 1)
        return found[0]

    def test_runs_behind_the_volume_are_refused(self):
        cases = [
            # 256-block groups: two of them fill the volume exactly, so
            # group 2 starts right behind it.
            ("group equal to the group count", 8,
             lambda v: (v.num_ags, 0, 1)),
            # One group of 1024 blocks, of which the volume holds 512.
            ("last group past the last block", 10, lambda v: (0, 600, 1)),
            ("last group across the last block", 10, lambda v: (0, 511, 2)),
        ]
        for what, ag_shift, run in cases:
            with self.subTest(what):
                image, volume = self.make_image(ag_shift)
                self.assertEqual(volume.num_blocks, 512)
                inode = self.file_inode(volume)
                self.assertEqual(inode.direct[0].length, 1)
                result = run_bootfs("-d", image, "cat", "/vol/file")
                self.assertNoCrash(result)
                self.assertEqual(result.returncode, 0, repr(result))
                self.assertEqual(result.stdout, b"inside" * 300)

                write_at(image, inode.block * BLOCK + 72,
                         struct.pack("<iHH", *run(volume)))
                result = run_bootfs("-d", image, "cat", "/vol/file")
                self.assertNoCrash(result)
                self.assertNotEqual(result.returncode, 0, repr(result))
                self.assertNotIn(FOREIGN[:64], result.stdout)


if __name__ == "__main__":
    main()
