"""Long runs show progress on a terminal only: a line on standard error
rewritten in place and cleared at the end; with standard error on a pipe
nothing is added. (QUELT_PROGRESS_DELAY=0 shows it from the start.)"""

import os
import pty
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "yfs"))

from quelt_fixtures import BOOTFS, TemporaryImages, main
from yfs_trees import MKYFS

CLEAR_LINE = b"\r\x1b[K"


def run_on_terminal(command):
    """Runs command with standard error on a terminal; returns the exit
    status and what reached the terminal."""
    master, slave = pty.openpty()
    environment = dict(os.environ, QUELT_PROGRESS_DELAY="0")
    completed = subprocess.run(command, stdout=subprocess.DEVNULL,
                               stderr=slave, env=environment, timeout=120)
    os.close(slave)
    shown = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    os.close(master)
    return completed.returncode, shown


class ProgressTest(TemporaryImages):
    def setUp(self):
        super().setUp()
        tree = self.path("tree")
        os.makedirs(tree)
        with open(os.path.join(tree, "big"), "wb") as f:
            f.write(os.urandom(3 << 20))
        self.tree = tree
        self.image = self.path("volume.img")

    def test_terminal_shows_and_clears_progress(self):
        status, shown = run_on_terminal([MKYFS, "--name", "vol", self.image,
                                         self.tree])
        self.assertEqual(status, 0, shown)
        self.assertIn(b"mkyfs: ", shown)
        self.assertIn(b" MiB written", shown)
        self.assertTrue(shown.endswith(CLEAR_LINE), shown)
        for command in (["cat", "/vol/big"], ["tree", "--hash", "/vol"]):
            with self.subTest(command=command):
                status, shown = run_on_terminal([BOOTFS, "-d", self.image,
                                                 *command])
                self.assertEqual(status, 0, shown)
                self.assertIn(b" MiB read", shown)
                self.assertTrue(shown.endswith(CLEAR_LINE), shown)

    def test_pipes_get_no_progress(self):
        environment = dict(os.environ, QUELT_PROGRESS_DELAY="0")
        made = subprocess.run([MKYFS, "--name", "vol", self.image, self.tree],
                              capture_output=True, env=environment)
        self.assertEqual(made.returncode, 0, made)
        self.assertEqual(made.stderr, b"")
        result = subprocess.run([BOOTFS, "-d", self.image, "cat", "/vol/big"],
                                capture_output=True, env=environment)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(len(result.stdout), 3 << 20)


if __name__ == "__main__":
    main()
