"""Helpers for the integration tests: running bootfs, and disk images made
with the real partitioning and file-system tools at test time.

Images live in a temporary directory per test run (never in the tree).
"""

import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest

BOOTFS = os.environ.get("BOOTFS", "bootfs")

# Exit codes that mean the tool crashed or a sanitizer fired.
SANITIZER_EXIT = 99


class BootfsResult:
    def __init__(self, args, completed):
        self.args = args
        self.returncode = completed.returncode
        self.stdout = completed.stdout
        self.stderr = completed.stderr

    @property
    def text(self):
        return self.stdout.decode("utf-8", "replace")

    @property
    def error_text(self):
        return self.stderr.decode("utf-8", "replace")

    def json(self):
        return json.loads(self.stdout.decode("utf-8"))

    def __repr__(self):
        return "bootfs %s -> %d\nstdout: %s\nstderr: %s" % (
            " ".join(self.args), self.returncode, self.stdout[:2000],
            self.stderr[:2000])


def run_bootfs(*args, timeout=60, env_log=False):
    """Runs bootfs with the arguments; never raises on a non-zero exit.
    env_log: the loader's log goes to standard error (BOOTFS_LOG)."""
    args = [str(a) for a in args]
    environment = dict(os.environ)
    if env_log:
        environment["BOOTFS_LOG"] = "1"
    completed = subprocess.run([BOOTFS] + args, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=timeout,
                               env=environment)
    return BootfsResult(args, completed)


def bootfs_json(images, command, *args, sector_size=None):
    """Runs `bootfs --json -d IMAGE... command args` and returns the result."""
    options = ["--json"]
    if sector_size is not None:
        options += ["--sector-size", sector_size]
    for image in images:
        options += ["-d", image]
    return run_bootfs(*options, command, *args)


def run_tool(*args, input=None, check=True):
    """Runs a host tool; returns its stdout as text."""
    completed = subprocess.run([str(a) for a in args], input=input,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               check=False)
    if check and completed.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (
            " ".join(str(a) for a in args), completed.returncode,
            completed.stderr.decode("utf-8", "replace")))
    return completed.stdout.decode("utf-8", "replace")


def have_tools(*names):
    return all(shutil.which(name) or os.path.exists("/usr/sbin/" + name)
               or os.path.exists("/sbin/" + name) for name in names)


def make_blank_image(path, size):
    with open(path, "wb") as image:
        image.truncate(size)
    return path


def make_random_image(path, size, seed):
    generator = random.Random(seed)
    with open(path, "wb") as image:
        image.write(bytes(generator.getrandbits(8) for _ in range(size)))
    return path


def write_at(path, offset, data):
    with open(path, "r+b") as image:
        image.seek(offset)
        image.write(data)


def read_at(path, offset, size):
    with open(path, "rb") as image:
        image.seek(offset)
        return image.read(size)


def sgdisk(image, *args):
    """sgdisk on an image file. (-q writes nothing on these machines, so the
    output is dropped instead.)"""
    return run_tool("sgdisk", *args, image)


def sfdisk(image, script):
    """sfdisk with a script on an image file."""
    return run_tool("sfdisk", "--no-reread", "--no-tell-kernel", image,
                    input=script.encode())


def sfdisk_dump(image):
    return run_tool("sfdisk", "--dump", image)


def fdisk_gpt_4k(image, partitions):
    """A GPT with 4096-byte logical sectors (sgdisk and sfdisk only write
    512-byte ones on image files). partitions: (first sector, size text
    such as "+4M") pairs."""
    commands = "g\n"
    for number, (first, size) in enumerate(partitions, 1):
        commands += "n\n%d\n%s\n%s\n" % (number, first, size)
    commands += "w\n"
    run_tool("fdisk", "-b", "4096", image, input=commands.encode())


class TemporaryImages(unittest.TestCase):
    """A test case with a fresh directory for its images."""

    def setUp(self):
        self._directory = tempfile.TemporaryDirectory(prefix="quelt-it-")
        self.directory = self._directory.name

    def tearDown(self):
        self._directory.cleanup()

    def path(self, name):
        return os.path.join(self.directory, name)

    def assertNoCrash(self, result):
        self.assertGreaterEqual(result.returncode, 0, repr(result))
        self.assertNotEqual(result.returncode, SANITIZER_EXIT, repr(result))
        self.assertNotIn(b"Sanitizer", result.stderr, repr(result))
        self.assertNotIn(b"runtime error", result.stderr, repr(result))
        self.assertNotIn(b"PANIC", result.stderr, repr(result))

    def assertFailsCleanly(self, result, code=1):
        """Exit `code` with exactly one line on standard error."""
        self.assertNoCrash(result)
        self.assertEqual(result.returncode, code, repr(result))
        if code == 1:
            lines = result.stderr.decode("utf-8", "replace").splitlines()
            self.assertEqual(len(lines), 1, repr(result))
            self.assertTrue(lines[0].startswith("bootfs: "), repr(result))


def main():
    unittest.main(verbosity=2)
