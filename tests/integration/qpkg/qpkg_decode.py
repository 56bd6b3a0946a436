"""An independent decoder of qpkg package files, written from the file
format alone: the header field by field, the heap (zlib through Python's
module, zstd through the zstd command-line tool), both sections with their
string tables and attribute trees. The tests compare what mkqpkg writes
with the tree and description it was given.
"""

import struct
import subprocess
import zlib

HEADER = struct.Struct(">4sHHQHHIQQIIIIQQQ")
HEADER_FIELDS = ("magic", "header_size", "version", "total_size",
                 "minor_version", "heap_compression", "heap_chunk_size",
                 "heap_size_compressed", "heap_size_uncompressed",
                 "attributes_length", "attributes_strings_length",
                 "attributes_strings_count", "reserved", "toc_length",
                 "toc_strings_length", "toc_strings_count")
CHUNK = 65536

# The value type each attribute id carries (1 int, 2 uint, 3 string, 4 raw).
NAMES = [
    "dir:entry", "file:type", "file:permissions", "file:user", "file:group",
    "file:atime", "file:mtime", "file:crtime", "file:atime:nanos",
    "file:mtime:nanos", "file:crtime:nanos", "file:attribute",
    "file:attribute:type", "data", "symlink:path", "package:name",
    "package:summary", "package:description", "package:vendor",
    "package:packager", "package:flags", "package:architecture",
    "package:version.major", "package:version.minor",
    "package:version.micro", "package:version.revision",
    "package:copyright", "package:license", "package:provides",
    "package:requires", "package:supplements", "package:conflicts",
    "package:freshens", "package:replaces", "package:resolvable.operator",
    "package:checksum", "package:version.prerelease",
    "package:provides.compatible", "package:url", "package:source-url",
    "package:install-path", "package:base-package",
    "package:global-writable-file", "package:user-settings-file",
    "package:writable-file-update-type", "package:settings-file-template",
    "package:user", "package:user.real-name", "package:user.home",
    "package:user.shell", "package:user.group", "package:group",
    "package:post-install-script", "package:is-writable-directory",
    "package", "package:pre-uninstall-script"]
UINT_IDS = {1, 2, 5, 6, 7, 8, 9, 10, 12, 20, 21, 25, 34, 44, 53}
RAW_IDS = {13}


def expected_type(attribute_id):
    if attribute_id in UINT_IDS:
        return 2
    if attribute_id in RAW_IDS:
        return 4
    return 3


class FormatError(Exception):
    pass


def read_header(data):
    if len(data) < 80:
        raise FormatError("shorter than the header")
    return dict(zip(HEADER_FIELDS, HEADER.unpack_from(data, 0)))


def zstd_decompress(frame, size):
    result = subprocess.run(["zstd", "-d", "-c", "-q"], input=frame,
                            stdout=subprocess.PIPE, check=True)
    if len(result.stdout) != size:
        raise FormatError("zstd chunk of %d bytes, not %d"
                          % (len(result.stdout), size))
    return result.stdout


class Heap:
    """The heap: chunk table, chunk offsets, and the chunks read on
    demand (so huge sparse heaps need not be held in memory)."""

    def __init__(self, path, header):
        self.path = path
        self.header = header
        self.offset = header["header_size"]
        self.size = header["heap_size_uncompressed"]
        self.compression = header["heap_compression"]
        self.chunk_count = (self.size + CHUNK - 1) // CHUNK
        stored = header["heap_size_compressed"]
        self.chunk_sizes = []
        self.raw_chunks = 0
        if self.compression == 0:
            if stored != self.size:
                raise FormatError("uncompressed heap sizes differ")
            self.starts = None
            return
        table_size = 2 * max(self.chunk_count - 1, 0)
        with open(path, "rb") as f:
            f.seek(self.offset + stored - table_size)
            table = f.read(table_size)
        starts = [0]
        for i in range(self.chunk_count - 1):
            size = struct.unpack_from(">H", table, 2 * i)[0] + 1
            self.chunk_sizes.append(size)
            starts.append(starts[-1] + size)
        last = stored - table_size - starts[-1]
        if not 0 < last <= CHUNK:
            raise FormatError("bad last chunk size %d" % last)
        self.chunk_sizes.append(last)
        self.starts = starts

    def chunk(self, index):
        length = min(CHUNK, self.size - index * CHUNK)
        with open(self.path, "rb") as f:
            if self.compression == 0:
                f.seek(self.offset + index * CHUNK)
                return f.read(length)
            f.seek(self.offset + self.starts[index])
            stored = f.read(self.chunk_sizes[index])
        if len(stored) == length:
            self.raw_chunks += 1
            return stored
        if self.compression == 1:
            data = zlib.decompress(stored)
        elif self.compression == 2:
            data = zstd_decompress(stored, length)
        else:
            raise FormatError("compression %d" % self.compression)
        if len(data) != length:
            raise FormatError("chunk %d decompresses to %d bytes, not %d"
                              % (index, len(data), length))
        return data

    def read(self, offset, size):
        out = bytearray()
        index = offset // CHUNK
        inner = offset % CHUNK
        while len(out) < size:
            piece = self.chunk(index)[inner:]
            out += piece[:size - len(out)]
            index += 1
            inner = 0
        return bytes(out)


class Section:
    def __init__(self, name, data, strings_length, strings_count):
        self.name = name
        self.data = data
        self.position = 0
        self.strings = []
        if strings_count:
            table = data[:strings_length]
            if not table.endswith(b"\0\0"):
                raise FormatError("%s strings not terminated" % name)
            self.strings = table[:-2].split(b"\0")
            if len(self.strings) != strings_count:
                raise FormatError("%s: %d strings, header says %d"
                                  % (name, len(self.strings), strings_count))
        self.position = strings_length

    def byte(self):
        if self.position >= len(self.data):
            raise FormatError("%s: read past the end" % self.name)
        value = self.data[self.position]
        self.position += 1
        return value

    def bytes(self, count):
        if self.position + count > len(self.data):
            raise FormatError("%s: read past the end" % self.name)
        value = self.data[self.position:self.position + count]
        self.position += count
        return value

    def leb128(self):
        value = 0
        shift = 0
        while True:
            byte = self.byte()
            value |= (byte & 0x7F) << shift
            shift += 7
            if not byte & 0x80:
                return value

    def string(self):
        end = self.data.index(b"\0", self.position)
        value = self.data[self.position:end]
        self.position = end + 1
        return value

    def attributes(self, toc):
        """The attribute list at the cursor: (name, value, encoding,
        children) tuples."""
        result = []
        while True:
            tag = self.leb128()
            if tag == 0:
                return result
            packed = (tag - 1) & 0xFFFF
            attribute_id = packed & 0x7F
            value_type = (packed >> 7) & 7
            has_children = (packed >> 10) & 1
            encoding = (packed >> 11) & 3
            if attribute_id >= len(NAMES):
                raise FormatError("unknown attribute id %d" % attribute_id)
            if value_type != expected_type(attribute_id):
                raise FormatError("attribute %s has type %d"
                                  % (NAMES[attribute_id], value_type))
            if value_type == 2:
                value = int.from_bytes(self.bytes(1 << encoding), "big")
            elif value_type == 3:
                if encoding == 0:
                    value = self.string()
                elif encoding == 1:
                    value = self.strings[self.leb128()]
                else:
                    raise FormatError("string encoding %d" % encoding)
            else:
                size = self.leb128()
                if encoding == 1:
                    value = ("heap", size, self.leb128())
                elif encoding == 0:
                    value = ("inline", size, toc.bytes(size))
                else:
                    raise FormatError("raw encoding %d" % encoding)
            children = self.attributes(toc) if has_children else []
            result.append((NAMES[attribute_id], value, encoding, children))


class Package:
    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            self.header = read_header(f.read(80))
        h = self.header
        if h["magic"] != b"qpkg" or h["version"] != 2:
            raise FormatError("not a version 2 package")
        self.heap = Heap(path, h)
        size = h["heap_size_uncompressed"]
        attributes_start = size - h["attributes_length"]
        toc_start = attributes_start - h["toc_length"]
        tail = self.heap.read(toc_start, size - toc_start)
        self.toc = Section("TOC", tail[:h["toc_length"]],
                           h["toc_strings_length"], h["toc_strings_count"])
        self.attributes_section = Section(
            "package attributes", tail[h["toc_length"]:],
            h["attributes_strings_length"], h["attributes_strings_count"])
        self.attributes = self.attributes_section.attributes(self.toc)
        self.entries = self.toc.attributes(self.toc)
        for section in (self.toc, self.attributes_section):
            if section.position != len(section.data):
                raise FormatError("%s: bytes after the tree" % section.name)

    def tree(self):
        """{path: {"type", "permissions", "mtime", "mtime_nanos", "data",
        "target", "encoding"}} for every entry."""
        result = {}

        def walk(attributes, prefix):
            for name, value, encoding, children in attributes:
                if name != "dir:entry":
                    continue
                path = prefix + value
                entry = {"type": 0, "permissions": None, "mtime": None,
                         "mtime_nanos": 0, "data": b"", "target": None,
                         "name_encoding": encoding, "data_form": None}
                for child_name, child_value, _, _ in children:
                    if child_name == "file:type":
                        entry["type"] = child_value
                    elif child_name == "file:permissions":
                        entry["permissions"] = child_value
                    elif child_name == "file:mtime":
                        entry["mtime"] = child_value
                    elif child_name == "file:mtime:nanos":
                        entry["mtime_nanos"] = child_value
                    elif child_name == "symlink:path":
                        entry["target"] = child_value
                    elif child_name == "data":
                        form, size, where = child_value
                        entry["data_form"] = form
                        entry["data"] = (where if form == "inline"
                                         else self.heap.read(where, size))
                result[path] = entry
                walk(children, path + b"/")

        walk(self.entries, b"")
        return result
