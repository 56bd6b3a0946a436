"""mkyfs's output checked field by field against the on-disk format by an
independent reader (yfs_layout), node by node against the source tree."""

import os
import random
import stat
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from quelt_fixtures import TemporaryImages, main, make_random_image, read_at
import yfs_layout
import yfs_trees
from yfs_trees import MKYFS

MiB = 1024 * 1024


class MkyfsFormatTest(TemporaryImages):
    def mkyfs(self, image, source, *options):
        completed = subprocess.run([MKYFS, *options, image, source],
                                   stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        self.assertEqual(completed.returncode, 0, completed.stderr)

    def volume(self, source, *options, offset=0):
        image = self.path("volume.img")
        self.mkyfs(image, source, *options)
        volume = yfs_layout.Volume(image, offset)
        volume.check_super_block()
        return volume

    def nodes(self, volume):
        found = {}
        volume.walk(lambda path, inode, parent: found.setdefault(path, inode))
        return found

    def assertMatchesSource(self, volume, source):
        """Every node: kind, permissions, bytes or target, and no more or
        fewer nodes than the source has."""
        nodes = self.nodes(volume)
        base = os.fsencode(source)
        expected = {b""}
        for directory, dirs, files in os.walk(base):
            for name in dirs + files:
                expected.add(os.path.relpath(os.path.join(directory, name),
                                             base))
        self.assertEqual(set(nodes), expected)
        for path, inode in nodes.items():
            host = os.path.join(base, path) if path else base
            info = os.lstat(host)
            with self.subTest(path=path):
                self.assertEqual(inode.mode & 0o7777, info.st_mode & 0o7777)
                self.assertEqual(inode.mode & 0xF000,
                                 stat.S_IFMT(info.st_mode))
                self.assertEqual(inode.attributes.is_zero(), True)
                if inode.kind == "file":
                    with open(host, "rb") as data:
                        self.assertEqual(volume.stream(inode), data.read())
                elif inode.kind == "symlink":
                    target = os.readlink(host)
                    self.assertEqual(volume.link_target(inode), target)
                    self.assertEqual(inode.size, len(target))
                    self.assertEqual(bool(inode.flags & 0x40),
                                     len(target) > 95)

    def test_superblock_and_root(self):
        source = self.path("source")
        yfs_trees.make_basic(source)
        for block_size, size in ((1024, 3 * MiB), (8192, 5 * MiB + 100)):
            with self.subTest(block_size=block_size):
                volume = self.volume(source, "--block-size", str(block_size),
                                     "--name", "Name \xe9", "--size",
                                     str(size))
                self.assertEqual(volume.name, "Name \xe9".encode())
                self.assertEqual(volume.block_size, block_size)
                self.assertEqual(volume.num_blocks, size // block_size)
                self.assertEqual(volume.ag_shift, 16)
                self.assertEqual(volume.num_ags, 1)
                self.assertEqual(len(volume.data), size)
                self.assertEqual(volume.data[:512], bytes(512))
                root = volume.root()
                self.assertEqual(root.kind, "dir")
                self.assertEqual(root.name, "Name \xe9".encode())
                self.assertEqual(volume.block_of(root.parent), root.block)
        volume = self.volume(source, "--block-size", "1024", "--ag-shift",
                             "4", "--size", "1000K")
        self.assertEqual(volume.num_ags, 63)

    def test_nodes_match_the_source(self):
        for make in (yfs_trees.make_basic, yfs_trees.make_links,
                     yfs_trees.make_names, yfs_trees.make_deep):
            source = self.path("source-" + make.__name__)
            make(source)
            for options in (["--block-size", "1024"],
                            ["--block-size", "4096", "--fragment", "1"]):
                with self.subTest(tree=make.__name__, options=options):
                    self.assertMatchesSource(self.volume(source, *options),
                                             source)
        # Link targets of any length are kept whole in the stream.
        source = self.path("long-link")
        os.makedirs(source)
        os.symlink("q" * 4000, os.path.join(source, "link"))
        self.assertMatchesSource(self.volume(source), source)

    def test_runs_follow_size_and_fragmentation(self):
        source = self.path("source")
        yfs_trees.make_big(source)

        volume = self.volume(source, "--block-size", "1024")
        nodes = self.nodes(volume)
        self.assertMatchesSource(volume, source)
        big = nodes[b"big"]
        self.assertEqual(len(volume.stream_runs(big)), 1)
        self.assertTrue(big.indirect.is_zero())
        self.assertEqual(big.max_double, 0)

        # Runs of one block, one free block apart: 12 direct runs, the
        # indirect run lists 4 blocks of runs, the rest is double-indirect.
        volume = self.volume(source, "--block-size", "1024", "--fragment",
                             "1")
        nodes = self.nodes(volume)
        self.assertMatchesSource(volume, source)
        tail = nodes[b"tail"]
        self.assertEqual(tail.max_direct, 12 * 1024)
        self.assertEqual(len(volume.stream_runs(tail)), 13)
        self.assertEqual(tail.max_double, 0)
        big = nodes[b"big"]
        runs = volume.stream_runs(big)
        self.assertEqual(big.indirect.length, 4)
        self.assertEqual(big.max_indirect, (12 + 512) * 1024)
        self.assertGreater(big.max_double, big.size - 1024)
        self.assertEqual(big.double.length, 1)
        blocks = [volume.block_of(run) for run in runs]
        self.assertTrue(all(run.length == 1 for run in runs))
        self.assertTrue(all(b - a != 1 for a, b in zip(blocks, blocks[1:])))

        # 4 KiB blocks, runs of up to 3 blocks in groups of 32: one block
        # of the indirect run lists the runs after the direct ones.
        volume = self.volume(source, "--block-size", "4096", "--fragment",
                             "3", "--ag-shift", "5")
        big = self.nodes(volume)[b"big"]
        runs = volume.stream_runs(big)
        self.assertEqual(big.indirect.length, 1)
        self.assertEqual(big.max_double, 0)
        self.assertEqual(sum(run.length for run in runs), 733)
        self.assertTrue(all(1 <= run.length <= 3 for run in runs))
        self.assertMatchesSource(volume, source)

    def test_directory_trees(self):
        source = self.path("source")
        yfs_trees.make_many(source)
        for node_size, height in ((512, 3), (1024, 3)):
            with self.subTest(node_size=node_size):
                volume = self.volume(source, "--block-size", "2048",
                                     "--node-size", str(node_size))
                many = self.nodes(volume)[b"many"]
                entries, tree_height, tree_node_size = volume.tree(many)
                self.assertEqual(tree_node_size, node_size)
                self.assertEqual(tree_height, height)
                self.assertEqual(len(entries), 3000 + 3)
                keys = [key for key, _ in entries]
                self.assertEqual(keys, sorted(keys))
                self.assertIn(b".", keys)
                self.assertIn(b"..", keys)
        root_entries, root_height, _ = volume.tree(volume.root())
        self.assertEqual(root_height, 1)
        self.assertEqual([key for key, _ in root_entries],
                         [b".", b"..", b"many"])

    def test_offset_keeps_every_byte_outside(self):
        source = self.path("source")
        yfs_trees.make_basic(source)
        image = make_random_image(self.path("disk.img"), 8 * MiB, seed=5)
        with open(image, "rb") as before:
            original = before.read()
        self.mkyfs(image, source, "--offset", "1M", "--size", "4M")
        with open(image, "rb") as after:
            written = after.read()
        self.assertEqual(len(written), len(original))
        self.assertEqual(written[:MiB + 512], original[:MiB + 512])
        self.assertEqual(written[5 * MiB:], original[5 * MiB:])
        volume = yfs_layout.Volume(image, MiB)
        volume.check_super_block()
        self.assertEqual(volume.num_blocks, 4 * MiB // 2048)
        self.assertMatchesSource(volume, source)


if __name__ == "__main__":
    main()
