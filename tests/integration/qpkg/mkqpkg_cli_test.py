"""mkqpkg's command line: usage, version, and clear errors."""

import os
import subprocess
import tempfile
import unittest

BIN = os.environ.get("QUELT_BIN_DIR", "build/tests/bin")
MKQPKG = os.path.join(BIN, "mkqpkg")


def run(*args):
    return subprocess.run([MKQPKG] + list(args), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)


class CliTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="mkqpkg-cli-")
        self.tree = os.path.join(self.work.name, "tree")
        os.makedirs(self.tree)
        self.output = os.path.join(self.work.name, "out.qpkg")

    def tearDown(self):
        self.work.cleanup()

    def info(self, name, text):
        path = os.path.join(self.work.name, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_help_and_version(self):
        result = run("--help")
        self.assertEqual(result.returncode, 0)
        self.assertIn("Usage: mkqpkg", result.stdout)
        version = run("--version")
        self.assertEqual(version.returncode, 0)
        self.assertTrue(version.stdout.startswith("mkqpkg (Quelt boot loader)"))

    def test_errors(self):
        cases = [
            ((), 2, "OUTPUT and DIRECTORY are needed"),
            (("--bogus", "a", "b"), 2, "unknown option \"--bogus\""),
            (("--compression", "lzma", "a", "b"), 2,
             "--compression: \"lzma\" is not one of none, zlib, zstd"),
            (("--compression", "zlib", "--level", "12", "--name", "x",
              "a", "b"), 2, "--level: zlib levels are 0 to 9"),
            (("--name", "x", "--package-version", "1..2", self.output,
              self.tree), 2, "--package-version: empty version part"),
            ((self.output, self.tree), 2, "the package needs a name"),
            (("--name", "x", self.output, "/nonexistent/tree"), 1,
             "/nonexistent/tree: No such file or directory"),
            (("--info", self.info("arch", "name: x\narchitecture: 11\n"),
              self.output, self.tree), 1, "arch:2: not a number from 0 to 10"),
            (("--info", self.info("op", "name: x\nrequires: lib ~ 1\n"),
              self.output, self.tree), 1, "op:2: unknown operator"),
            (("--info", self.info("key", "colour: blue\n"), self.output, self.tree),
             1, "key:1: unknown key \"colour\""),
        ]
        for args, code, message in cases:
            with self.subTest(args=args):
                result = run(*args)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(self.output))

    def test_skips_other_file_types(self):
        os.mkfifo(os.path.join(self.tree, "fifo"))
        result = run("--name", "x", self.output, self.tree)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("warning", result.stderr)
        self.assertIn("fifo", result.stderr)


if __name__ == "__main__":
    unittest.main()
