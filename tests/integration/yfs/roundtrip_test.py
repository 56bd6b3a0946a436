"""Round trips: host trees through mkyfs, read back by the loader's YFS
code through bootfs tree --hash, must equal the source trees."""

import os
import sys
import subprocess

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from quelt_fixtures import TemporaryImages, bootfs_json, main
import yfs_trees
from yfs_trees import MKYFS


class RoundTripTest(TemporaryImages):
    def source(self, make):
        source = self.path("source")
        make(source)
        return source

    def assertRoundTrip(self, source, *options,
                        blocks=(1024, 2048, 4096, 8192)):
        expected = yfs_trees.expected_listing(source, "vol")
        for block_size in blocks:
            with self.subTest(block_size=block_size, options=options):
                image = self.path("vol.img")
                completed = subprocess.run(
                    [MKYFS, "--block-size", str(block_size), "--name", "vol",
                     *options, image, source], stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE)
                self.assertEqual(completed.returncode, 0, completed.stderr)
                result = bootfs_json([image], "tree", "/", "--hash")
                self.assertNoCrash(result)
                self.assertEqual(result.returncode, 0, result)
                listing = yfs_trees.bootfs_listing(result.json())
                self.assertEqual(sorted(listing), sorted(expected))
                self.assertEqual(listing, expected)

    def test_basic_tree(self):
        self.assertRoundTrip(self.source(yfs_trees.make_basic))

    def test_names_of_every_length(self):
        source = self.source(yfs_trees.make_names)
        self.assertRoundTrip(source, blocks=(1024, 4096))
        # The smallest nodes mkyfs writes still hold a 255-byte key.
        self.assertRoundTrip(source, "--node-size", "512", blocks=(2048,))

    def test_thousands_of_entries(self):
        source = self.source(yfs_trees.make_many)
        self.assertRoundTrip(source, blocks=(2048,))
        # Small nodes make the tree of "many" three levels high.
        self.assertRoundTrip(source, "--node-size", "512", blocks=(1024,))

    def test_deep_paths(self):
        self.assertRoundTrip(self.source(yfs_trees.make_deep),
                             blocks=(2048,))

    def test_symbolic_links_of_every_kind(self):
        self.assertRoundTrip(self.source(yfs_trees.make_links),
                             blocks=(1024, 8192))

    def test_large_files(self):
        source = self.source(yfs_trees.make_big)
        self.assertRoundTrip(source, blocks=(1024, 4096))
        # Runs of one block, apart: the big file needs double-indirect runs.
        self.assertRoundTrip(source, "--fragment", "1", blocks=(1024, 2048))
        # Groups of 16 blocks split every run at a group's end.
        self.assertRoundTrip(source, "--ag-shift", "4", "--fragment", "3",
                             blocks=(1024,))

    def test_empty_tree(self):
        self.assertRoundTrip(self.source(os.makedirs), blocks=(1024, 8192))


if __name__ == "__main__":
    main()
