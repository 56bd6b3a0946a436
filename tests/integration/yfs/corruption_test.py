"""Damaged YFS volumes: bytes of inodes, trees and run arrays changed at
random (seeded) must make bootfs report errors, never crash or hang."""

import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from quelt_fixtures import TemporaryImages, main, run_bootfs
import yfs_layout
import yfs_trees
from yfs_trees import MKYFS

MUTANTS = 40


def metadata_blocks(volume):
    """Blocks holding inodes, directory trees and arrays of runs."""
    blocks = {0}

    def add(run):
        first = volume.block_of(run)
        blocks.update(range(first, first + run.length))

    def visit(path, inode, parent):
        blocks.add(inode.block)
        if inode.kind == "dir":
            for run in volume.stream_runs(inode):
                add(run)
        if not inode.indirect.is_zero():
            add(inode.indirect)
        if inode.max_double:
            add(inode.double)
            for array in volume.runs_of(inode.double):
                if array.is_zero():
                    break
                add(array)

    volume.walk(visit)
    return sorted(blocks)


class CorruptionTest(TemporaryImages):
    def test_damaged_metadata_fails_cleanly(self):
        source = self.path("source")
        os.makedirs(source)
        yfs_trees.make_links(os.path.join(source, "links"))
        yfs_trees.make_many(os.path.join(source, "many"), count=300)
        yfs_trees.write_file(os.path.join(source, "data"), os.urandom(150000))
        image = self.path("volume.img")
        subprocess.run([MKYFS, "--block-size", "1024", "--fragment", "2",
                        "--node-size", "512", image, source], check=True,
                       stdout=subprocess.DEVNULL)
        with open(image, "rb") as original:
            pristine = original.read()
        blocks = metadata_blocks(yfs_layout.Volume(image))

        generator = random.Random(20240601)
        damaged = self.path("damaged.img")
        for mutant in range(MUTANTS):
            data = bytearray(pristine)
            for _ in range(generator.choice((1, 2, 8))):
                offset = generator.choice(blocks) * 1024 \
                    + generator.randrange(1024)
                data[offset] = generator.randrange(256)
            with open(damaged, "wb") as out:
                out.write(data)
            with self.subTest(mutant=mutant):
                result = run_bootfs("-d", damaged, "tree", "/", "--hash",
                                    timeout=30)
                self.assertNoCrash(result)
                self.assertIn(result.returncode, (0, 1), result)


if __name__ == "__main__":
    main()
