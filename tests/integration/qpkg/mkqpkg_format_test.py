"""What mkqpkg writes, checked field by field by an independent decoder
(qpkg_decode.py): the header, the chunked heap with each compression, the
TOC's entries against the source tree, and the package attributes against
the description."""

import os
import random
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qpkg_decode  # noqa: E402

BIN = os.environ.get("QUELT_BIN_DIR", "build/tests/bin")
MKQPKG = os.path.join(BIN, "mkqpkg")

DESCRIPTION = """\
# a comment
name: demo
version: 1.2.3~beta1-7
architecture: 1
summary: A package for tests
description: Several words of description
vendor: Quelt
packager: Someone <someone@example.com>
flags: 3
copyright: 2026 Quelt
copyright: 2025 Others
license: MIT
url: https://example.com/demo
provides: demo = 1.2.3; compatible 1.0
provides: cmd:demo
requires: lib >= 2.0
conflicts: old-demo < 1
supplements: other
freshens: fresh == 3.1
replaces: older
global-writable-file: settings/demo; directory; update-type 1
user-settings-file: config/demo; template data/demo.template
user: daemon; real-name The Daemon; home /var/daemon; shell /bin/sh; group a; group b
group: staff
post-install-script: boot/post
pre-uninstall-script: boot/pre
"""


def run_mkqpkg(*args):
    return subprocess.run([MKQPKG] + [str(a) for a in args],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)


class FormatTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="mkqpkg-format-")
        self.tree = os.path.join(self.work, "tree")
        os.makedirs(os.path.join(self.tree, "dir", "nested"))
        rng = random.Random(7)
        self.files = {
            b"empty": b"",
            b"tiny": b"x",
            b"eight": b"12345678",
            b"nine": b"123456789",
            b"dir/chunk": bytes(rng.getrandbits(8) for _ in range(65536)),
            b"dir/chunk-and-one": b"t" * 65537,
            b"dir/nested/text": b"some text\n" * 20000,
            "dir/caf\u00e9".encode(): b"accented name",
        }
        for path, data in self.files.items():
            with open(os.path.join(self.tree.encode(), path), "wb") as f:
                f.write(data)
        os.chmod(os.path.join(self.tree, "tiny"), 0o600)
        os.utime(os.path.join(self.tree, "nine"), ns=(0, 1234567890123456789))
        os.symlink("../nine", os.path.join(self.tree, "dir", "link"))
        os.symlink("dangling/target", os.path.join(self.tree, "loose"))
        with open(os.path.join(self.work, "info"), "w") as f:
            f.write(DESCRIPTION)

    def tearDown(self):
        subprocess.run(["rm", "-rf", self.work])

    def make(self, compression, *extra):
        output = os.path.join(self.work, compression + ".qpkg")
        result = run_mkqpkg("--info", os.path.join(self.work, "info"),
                            "--compression", compression, *extra, output,
                            self.tree)
        self.assertEqual(result.returncode, 0, result.stderr)
        return output

    def check_tree(self, package):
        tree = package.tree()
        source = {}
        for directory, dirs, files in os.walk(self.tree.encode()):
            for name in dirs + files:
                full = os.path.join(directory, name)
                source[os.path.relpath(full, self.tree.encode())] = full
        self.assertEqual(sorted(tree), sorted(source))
        for path, full in source.items():
            entry = tree[path]
            info = os.lstat(full)
            self.assertEqual(entry["permissions"], info.st_mode & 0o7777,
                             path)
            self.assertEqual(entry["mtime"], info.st_mtime_ns // 10**9, path)
            self.assertEqual(entry["mtime_nanos"], info.st_mtime_ns % 10**9,
                             path)
            if os.path.islink(full):
                self.assertEqual(entry["type"], 2, path)
                self.assertEqual(entry["target"], os.readlink(full), path)
            elif os.path.isdir(full):
                self.assertEqual(entry["type"], 1, path)
            else:
                self.assertEqual(entry["type"], 0, path)
                with open(full, "rb") as f:
                    self.assertEqual(entry["data"], f.read(), path)
                size = info.st_size
                if size == 0:
                    self.assertIsNone(entry["data_form"], path)
                else:
                    self.assertEqual(entry["data_form"],
                                     "inline" if size <= 8 else "heap", path)
        # "a.txt"-like names used twice go through the string table.
        return tree

    def test_header_fields(self):
        for compression, code in (("none", 0), ("zlib", 1), ("zstd", 2)):
            with self.subTest(compression=compression):
                path = self.make(compression)
                package = qpkg_decode.Package(path)
                h = package.header
                self.assertEqual(h["magic"], b"qpkg")
                self.assertEqual(h["header_size"], 80)
                self.assertEqual(h["version"], 2)
                self.assertEqual(h["total_size"], os.path.getsize(path))
                self.assertEqual(h["minor_version"], 1)
                self.assertEqual(h["heap_compression"], code)
                self.assertEqual(h["heap_chunk_size"], 65536)
                self.assertEqual(h["total_size"],
                                 80 + h["heap_size_compressed"])
                self.assertEqual(h["reserved"], 0)
                self.assertLessEqual(h["attributes_length"], 0x100000)
                self.assertEqual(
                    h["attributes_strings_length"], len(b"demo\0\0"))
                self.assertEqual(h["attributes_strings_count"], 1)
                self.check_tree(package)

    def test_chunks_of_compressed_heaps(self):
        for compression in ("zlib", "zstd"):
            with self.subTest(compression=compression):
                package = qpkg_decode.Package(self.make(compression))
                heap = package.heap
                self.assertEqual(len(heap.chunk_sizes), heap.chunk_count)
                for index in range(heap.chunk_count):
                    heap.chunk(index)
                # The random 64 KiB file does not compress: stored raw.
                self.assertIn(65536, heap.chunk_sizes)
                self.assertGreaterEqual(heap.raw_chunks, 1)

    def test_package_attributes(self):
        package = qpkg_decode.Package(self.make("zstd"))
        attributes = package.attributes
        names = [a[0] for a in attributes]
        values = {}
        for name, value, encoding, children in attributes:
            values.setdefault(name, []).append((value, encoding, children))
        # The name comes through the string table, the rest inline.
        self.assertEqual(values["package:name"], [(b"demo", 1, [])])
        major, _, children = values["package:version.major"][0]
        self.assertEqual(major, b"1")
        self.assertEqual([(c[0], c[1]) for c in children], [
            ("package:version.minor", b"2"), ("package:version.micro", b"3"),
            ("package:version.prerelease", b"beta1"),
            ("package:version.revision", 7)])
        self.assertEqual(values["package:architecture"][0][0], 1)
        self.assertEqual(values["package:flags"][0][0], 3)
        self.assertEqual([v[0] for v in values["package:copyright"]],
                         [b"2026 Quelt", b"2025 Others"])
        provides = values["package:provides"]
        self.assertEqual(provides[0][0], b"demo")
        self.assertEqual([(c[0], c[1]) for c in provides[0][2]], [
            ("package:version.major", b"1"),
            ("package:provides.compatible", b"1")])
        self.assertEqual(provides[1], (b"cmd:demo", 0, []))
        requires = values["package:requires"][0]
        self.assertEqual(requires[0], b"lib")
        self.assertEqual([(c[0], c[1]) for c in requires[2]], [
            ("package:resolvable.operator", 4),
            ("package:version.major", b"2")])
        self.assertEqual(values["package:conflicts"][0][2][0][1], 0)
        self.assertEqual(values["package:freshens"][0][2][0][1], 2)
        writable = values["package:global-writable-file"][0]
        self.assertEqual(writable[0], b"settings/demo")
        self.assertEqual([(c[0], c[1]) for c in writable[2]], [
            ("package:writable-file-update-type", 1),
            ("package:is-writable-directory", 1)])
        user = values["package:user"][0]
        self.assertEqual([(c[0], c[1]) for c in user[2]], [
            ("package:user.real-name", b"The Daemon"),
            ("package:user.home", b"/var/daemon"),
            ("package:user.shell", b"/bin/sh"),
            ("package:user.group", b"a"), ("package:user.group", b"b")])
        for name in ("package:summary", "package:description",
                     "package:vendor", "package:packager", "package:license",
                     "package:url", "package:replaces", "package:group",
                     "package:post-install-script",
                     "package:pre-uninstall-script",
                     "package:user-settings-file", "package:supplements"):
            self.assertIn(name, names)

    def test_repeated_names_use_the_toc_string_table(self):
        os.makedirs(os.path.join(self.tree, "other"))
        with open(os.path.join(self.tree, "other", "tiny"), "wb") as f:
            f.write(b"y")
        package = qpkg_decode.Package(self.make("zlib"))
        self.assertEqual(package.toc.strings, [b"tiny"])
        tree = package.tree()
        self.assertEqual(tree[b"tiny"]["name_encoding"], 1)
        self.assertEqual(tree[b"other/tiny"]["name_encoding"], 1)
        self.assertEqual(tree[b"nine"]["name_encoding"], 0)

    def test_minor_version_and_level(self):
        path = self.make("zstd", "--minor-version", "3", "--level", "19")
        self.assertEqual(qpkg_decode.Package(path).header["minor_version"], 3)

    def test_uncompressed_heap_beyond_four_gib_is_sparse(self):
        huge = os.path.join(self.tree, "huge")
        with open(huge, "wb") as f:
            f.truncate(4 * 1024**3 + 12345)
            f.seek(4 * 1024**3 + 100)
            f.write(b"tail bytes")
        path = self.make("none")
        package = qpkg_decode.Package(path)
        h = package.header
        self.assertGreater(h["heap_size_uncompressed"], 2**32)
        self.assertEqual(h["heap_size_compressed"],
                         h["heap_size_uncompressed"])
        # Holes stay holes: the file takes far less room than its size.
        self.assertLess(os.stat(path).st_blocks * 512, 64 * 1024**2)
        entry = None
        for name, value, _, children in package.entries:
            if value == b"huge":
                entry = dict((c[0], c[1]) for c in children)
        form, size, offset = entry["data"]
        self.assertEqual((form, size), ("heap", 4 * 1024**3 + 12345))
        self.assertEqual(package.heap.read(offset + 4 * 1024**3 + 100, 10),
                         b"tail bytes")


if __name__ == "__main__":
    unittest.main()
