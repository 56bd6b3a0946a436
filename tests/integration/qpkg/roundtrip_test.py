"""Packages made by mkqpkg from a tree of a few thousand files, with each
compression, read back through the loader's package reader
(`bootfs pkg ... tree --hash`) exactly as the source tree: names with bytes
above 0x7F, symbolic links, chunk-boundary sizes. Also what bootfs shows
of a package's information and of broken packages."""

import hashlib
import os
import random
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quelt_fixtures import (TemporaryImages, main, run_bootfs)  # noqa: E402

BIN = os.environ.get("QUELT_BIN_DIR", "build/tests/bin")


def tool(name):
    return os.path.join(BIN, name)


def make_tree(root, count, seed):
    """Files, directories and links below root (bytes paths)."""
    rng = random.Random(seed)
    os.makedirs(root)
    directories = [root]
    sizes = [0, 1, 7, 8, 9, 100, 4095, 65535, 65536, 65537, 131072, 200001]
    for i in range(count):
        parent = rng.choice(directories)
        kind = rng.random()
        name = b"n%04d" % i
        if i % 7 == 0:
            name += "-\u00e9\u00df\u4e2d".encode()
        if i % 11 == 0:
            name += b"\xff\xfe"
        path = os.path.join(parent, name)
        if kind < 0.1 and len(directories) < 200:
            os.mkdir(path)
            directories.append(path)
        elif kind < 0.15:
            os.symlink(b"../target-" + name, path)
        else:
            size = rng.choice(sizes) if rng.random() < 0.1 else rng.randrange(600)
            data = (rng.randbytes(size)
                    if i % 5 == 0 else (b"%d " % i) * (size // 4 + 1))[:size]
            with open(path, "wb") as f:
                f.write(data)


def expected_listing(root):
    entries = {}
    for directory, dirs, files in os.walk(root):
        for name in dirs + files:
            full = os.path.join(directory, name)
            path = os.path.relpath(full, root)
            if os.path.islink(full):
                entries[path] = ("symlink", os.readlink(full))
            elif os.path.isdir(full):
                entries[path] = ("dir", None)
            else:
                with open(full, "rb") as f:
                    entries[path] = ("file", hashlib.sha256(f.read())
                                     .hexdigest())
    return entries


class RoundTripTest(TemporaryImages):
    def make_volume(self, packages):
        volume = self.path("volume")
        os.makedirs(os.path.join(volume, "packages"))
        for name, path in packages.items():
            os.rename(path, os.path.join(volume, "packages", name))
        image = self.path("disk.img")
        subprocess.run([tool("mkyfs"), "--name", "pkgs", image, volume],
                       check=True, stdout=subprocess.DEVNULL)
        return image

    def mkqpkg(self, output, tree, *args):
        result = subprocess.run([tool("mkqpkg"), "--name", "test", *args,
                                 output, tree], stderr=subprocess.PIPE)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_big_tree_reads_back_with_every_compression(self):
        tree = self.path("tree").encode()
        make_tree(tree, 3000, 12)
        expected = expected_listing(tree)
        packages = {}
        for compression in ("none", "zlib", "zstd"):
            output = self.path(compression + ".qpkg")
            self.mkqpkg(output, tree, "--compression", compression)
            packages[compression + ".qpkg"] = output
        image = self.make_volume(packages)

        for compression in ("none", "zlib", "zstd"):
            with self.subTest(compression=compression):
                result = run_bootfs("--json", "-d", image, "pkg",
                                    "/pkgs/packages/%s.qpkg" % compression,
                                    "tree", "--hash", timeout=300)
                self.assertNoCrash(result)
                self.assertEqual(result.returncode, 0, repr(result))
                listed = {}
                for entry in result.json():
                    path = bytes.fromhex(entry["path_hex"])
                    if entry["type"] == "symlink":
                        listed[path] = ("symlink",
                                        bytes.fromhex(entry["target_hex"]))
                    elif entry["type"] == "dir":
                        listed[path] = ("dir", None)
                    else:
                        listed[path] = ("file", entry["sha256"])
                self.assertEqual(len(listed), len(expected))
                self.assertEqual(listed, expected)

    def test_info_ls_stat_cat(self):
        tree = self.path("tree")
        os.makedirs(os.path.join(tree, "dir"))
        with open(os.path.join(tree, "dir", "file"), "wb") as f:
            f.write(b"payload " * 3000)
        os.symlink("dir/file", os.path.join(tree, "link"))
        info = self.path("info")
        with open(info, "w") as f:
            f.write("name: demo\nversion: 2.1-3\nlicense: MIT\nlicense: BSD\n"
                    "requires: lib >= 1.5\n")
        output = self.path("demo.qpkg")
        self.mkqpkg(output, tree, "--info", info, "--compression", "zlib")
        image = self.make_volume({"demo.qpkg": output})
        package = "/pkgs/packages/demo.qpkg"

        result = run_bootfs("--json", "-d", image, "pkg", package, "info")
        self.assertEqual(result.returncode, 0, repr(result))
        shown = result.json()
        self.assertEqual(shown["name"], "test")
        self.assertEqual(shown["version"], "2.1-3")
        self.assertEqual(shown["license"], ["MIT", "BSD"])
        self.assertEqual(shown["requires"], ["lib >= 1.5"])
        self.assertEqual(shown["format"]["compression"], "zlib")

        text = run_bootfs("-d", image, "pkg", package, "info").text
        self.assertIn("license: BSD\n", text)

        listing = run_bootfs("--json", "-d", image, "pkg", package, "ls").json()
        self.assertEqual([(e["path"], e["type"]) for e in listing],
                         [("dir", "dir"), ("link", "symlink")])

        stat = run_bootfs("--json", "-d", image, "pkg", package, "stat",
                          "link").json()
        self.assertEqual((stat["type"], stat["target"]), ("symlink",
                                                          "dir/file"))
        cat = run_bootfs("-d", image, "pkg", package, "cat", "dir/file")
        self.assertEqual(cat.stdout, b"payload " * 3000)

        missing = run_bootfs("-d", image, "pkg", package, "cat", "nothing")
        self.assertFailsCleanly(missing)
        directory = run_bootfs("-d", image, "pkg", package, "cat", "dir")
        self.assertFailsCleanly(directory)
        usage = run_bootfs("-d", image, "pkg", package, "frobnicate")
        self.assertFailsCleanly(usage, 2)

    def test_deeply_nested_package_is_refused(self):
        # A TOC of 2000 nested directories, written by hand: each level
        # is a "dir:entry" tag, its name, a "file:type" of directory.
        dir_entry = bytes([0x81, 0x0b])            # id 0, string, children
        file_type = bytes([0x82, 0x02, 0x01])      # id 1, uint8, value 1
        toc = b"".join(dir_entry + b"d\0" + file_type for _ in range(2000))
        toc += b"\0" * 2001
        attributes = b"\0"
        heap = toc + attributes
        header = struct.pack(">4sHHQHHIQQIIIIQQQ", b"qpkg", 80, 2,
                             80 + len(heap), 1, 0, 65536, len(heap),
                             len(heap), len(attributes), 0, 0, 0, len(toc),
                             0, 0)
        with open(self.path("deep.qpkg"), "wb") as f:
            f.write(header + heap)
        image = self.make_volume({"deep.qpkg": self.path("deep.qpkg")})
        result = run_bootfs("-d", image, "pkg", "/pkgs/packages/deep.qpkg",
                            "tree")
        self.assertFailsCleanly(result)
        self.assertIn("nested deeper than 1024", result.error_text)

    def test_broken_packages_are_reported_not_read(self):
        tree = self.path("tree")
        os.makedirs(tree)
        with open(os.path.join(tree, "file"), "wb") as f:
            f.write(os.urandom(100000))
        output = self.path("good.qpkg")
        self.mkqpkg(output, tree, "--compression", "zstd")
        with open(output, "rb") as f:
            good = f.read()
        variants = {
            "magic.qpkg": (b"qpkX" + good[4:], "Invalid magic"),
            "short.qpkg": (good[:60], "Length shorter than header"),
            "truncated.qpkg": (good[:-10], "Total size in header"),
            "compression.qpkg": (good[:18] + b"\0\x09" + good[20:],
                                 "Invalid heap compression"),
        }
        packages = {}
        for name, (data, _) in variants.items():
            with open(self.path(name), "wb") as f:
                f.write(data)
            packages[name] = self.path(name)
        image = self.make_volume(packages)
        for name, (_, message) in variants.items():
            with self.subTest(package=name):
                result = run_bootfs("-d", image, "pkg",
                                    "/pkgs/packages/" + name, "ls")
                self.assertFailsCleanly(result)
                self.assertIn(message, result.error_text)

    def test_read_failure_names_the_readers_reason(self):
        # Two compressible chunks: chunk 0 holds file bytes only, so
        # damaging it leaves the TOC (in chunk 1) readable.
        tree = self.path("tree")
        os.makedirs(tree)
        with open(os.path.join(tree, "file"), "wb") as f:
            f.write(b"abc" * 40000)
        output = self.path("good.qpkg")
        self.mkqpkg(output, tree, "--compression", "zlib")
        with open(output, "rb") as f:
            data = bytearray(f.read())
        heap_offset = struct.unpack(">H", data[4:6])[0]
        for i in range(heap_offset + 8, heap_offset + 40):
            data[i] ^= 0x5a
        with open(self.path("damaged.qpkg"), "wb") as f:
            f.write(data)
        image = self.make_volume({"damaged.qpkg": self.path("damaged.qpkg")})
        package = "/pkgs/packages/damaged.qpkg"
        for command in (["cat", "file"], ["tree", "--hash"]):
            with self.subTest(command=command[0]):
                result = run_bootfs("-d", image, "pkg", package, *command)
                self.assertFailsCleanly(result)
                self.assertIn("file: Bad data | Failed to decompress chunk "
                              "data: Bad data", result.error_text)


if __name__ == "__main__":
    main()
