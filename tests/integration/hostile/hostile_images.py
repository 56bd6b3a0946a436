"""Hostile disk images, made at test time: each is small, valid where the
loader checks (CRCs, magics, ranges) and built to stall or fool it.

    python3 hostile_images.py OUTPUT_DIRECTORY MKYFS [KERNEL_IMAGES]
    python3 hostile_images.py --seeds OUTPUT_DIRECTORY MKYFS

writes every image into OUTPUT_DIRECTORY (the boot images only when the
directory of the test kernel and modules is given); with --seeds the
disk fuzz target's seeds that reach the deep paths instead. The test next to this
file replays bootfs commands over them; the disk fuzz target takes the
small ones as seeds.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "yfs"))
import yfs_layout  # noqa: E402

SECTOR = 512
LINUX_DATA = bytes.fromhex("af3dc60f838472478e793d69d8477de4")


# --- GUID partition tables ---------------------------------------------

def gpt_header(block, alternate, last_usable, entries_block, entries):
    header = bytearray(92)
    struct.pack_into("<8sIII", header, 0, b"EFI PART", 0x10000, 92, 0)
    struct.pack_into("<QQQQ", header, 24, block, alternate, 2, last_usable)
    header[56:72] = bytes(range(16))
    struct.pack_into("<QIII", header, 72, entries_block, len(entries) // 128,
                     128, zlib.crc32(entries))
    struct.pack_into("<I", header, 16, zlib.crc32(bytes(header)))
    return bytes(header)


def nested_gpt(path, levels=8, fanout=4):
    """Maps nested `levels` deep, each with `fanout` entries that all point
    at the next level: fanout ** levels partitions from a few kilobytes,
    every CRC valid."""
    blocks = 3 * levels + 200
    disk = bytearray(blocks * SECTOR)
    for level in range(levels):
        base = 3 * level
        size = blocks - base
        entries = bytearray(fanout * 128)
        for i in range(fanout):
            entry = 128 * i
            entries[entry:entry + 16] = LINUX_DATA
            entries[entry + 16:entry + 32] = bytes([level, i] * 8)
            struct.pack_into("<QQ", entries, entry + 32, 3, size - 1)
        header = gpt_header(1, size - 1, size - 1, 2, bytes(entries))
        disk[(base + 1) * SECTOR:(base + 1) * SECTOR + 92] = header
        disk[(base + 2) * SECTOR:(base + 2) * SECTOR + len(entries)] = \
            entries
    with open(path, "wb") as image:
        image.write(disk)


# --- YFS volumes made by mkyfs, then patched ---------------------------

def make_volume(mkyfs, path, tree, size="1M"):
    subprocess.run([mkyfs, "--name", "hostile", "--size", size, path, tree],
                   check=True, stdout=subprocess.DEVNULL)
    return yfs_layout.Volume(path)


def lookup(volume, path):
    inode = volume.root()
    for name in path.split("/"):
        entries, _, _ = volume.tree(inode)
        inode = volume.inode(dict(entries)[name.encode()])
    return inode


def stream_offset_on_disk(volume, inode, position):
    """Where byte `position` of the stream lies on the volume."""
    bs = volume.block_size
    for run in volume.stream_runs(inode):
        length = run.length * bs
        if position < length:
            return volume.block_of(run) * bs + position
        position -= length
    raise ValueError("position past the stream")


def leaf_values(volume, inode):
    """{key: volume offset of its value} of a directory whose tree is a
    single leaf."""
    stream = volume.stream(inode)
    node_size, root = struct.unpack_from("<I", stream, 4)[0], \
        struct.unpack_from("<q", stream, 16)[0]
    node = stream[root:root + node_size]
    overflow, count, key_length = struct.unpack_from("<qHH", node, 16)
    assert overflow == -1, "directory tree is more than one leaf"
    ends_at = (28 + key_length + 7) & ~7
    ends = struct.unpack_from("<%dH" % count, node, ends_at)
    values_at = ends_at + 2 * count
    result = {}
    previous = 0
    for i, end in enumerate(ends):
        key = node[28 + previous:28 + end]
        result[key] = stream_offset_on_disk(volume, inode,
                                            root + values_at + 8 * i)
        previous = end
    return result


def patch(path, offset, data):
    with open(path, "r+b") as image:
        image.seek(offset)
        image.write(data)


def inode_offset(volume, inode):
    return inode.block * volume.block_size


def directory_listing_itself(mkyfs, path, work, inode_zero):
    """/d lists itself twice (as a and as b); with inode_zero its inode
    also claims to be inode 0."""
    tree = os.path.join(work, "self")
    os.makedirs(os.path.join(tree, "d", "a"))
    os.makedirs(os.path.join(tree, "d", "b"))
    volume = make_volume(mkyfs, path, tree)
    d = lookup(volume, "d")
    values = leaf_values(volume, d)
    for name in (b"a", b"b"):
        patch(path, values[name], struct.pack("<q", d.block))
    if inode_zero:
        patch(path, inode_offset(volume, d) + 4, struct.pack("<iHH", 0, 0, 1))


def directory_dag(mkyfs, path, work, depth=40):
    """Directories c/a/a/...: each holds a and b, and b is patched to be a
    second name of a, so the tree is a DAG of 2 ** depth paths."""
    tree = os.path.join(work, "dag")
    level = tree
    for _ in range(depth):
        os.makedirs(os.path.join(level, "b"))
        level = os.path.join(level, "a")
        os.makedirs(level)
    volume = make_volume(mkyfs, path, tree, "2M")
    inode = volume.root()
    for _ in range(depth):
        values = leaf_values(volume, inode)
        entries = dict(volume.tree(inode)[0])
        patch(path, values[b"b"], struct.pack("<q", entries[b"a"]))
        inode = volume.inode(entries[b"a"])


def huge_file(mkyfs, path, work, length=32, size=1 << 40):
    """/huge claims `size` bytes through a double-indirect range whose
    every array and data run is one run of `length` blocks holding copies
    of itself."""
    tree = os.path.join(work, "huge")
    os.makedirs(tree)
    with open(os.path.join(tree, "filler"), "wb") as filler:
        filler.write(b"\xAA" * (length * 2048))
    with open(os.path.join(tree, "huge"), "wb") as huge:
        huge.write(b"small\n")
    volume = make_volume(mkyfs, path, tree)
    bs = volume.block_size
    filler = lookup(volume, "filler")
    runs = volume.stream_runs(filler)
    assert len(runs) == 1 and runs[0].length >= length, runs
    run = struct.pack("<iHH", runs[0].group, runs[0].start, length)
    patch(path, volume.block_of(runs[0]) * bs, run * (length * bs // 8))

    huge = lookup(volume, "huge")
    fields = bytearray(144)
    fields[0:8] = run
    struct.pack_into("<qqqq", fields, 96, length * bs, 0, length * bs, 0)
    fields[120:128] = run
    struct.pack_into("<qq", fields, 128, size, size)
    patch(path, inode_offset(volume, huge) + 72, bytes(fields))


def leaf_node(volume, inode):
    """(stream offset, node size, used bytes) of a single-leaf tree."""
    stream = volume.stream(inode)
    node_size = struct.unpack_from("<I", stream, 4)[0]
    root = struct.unpack_from("<q", stream, 16)[0]
    count, key_length = struct.unpack_from("<HH", stream, root + 24)
    used = ((28 + key_length + 7) & ~7) + 10 * count
    return root, node_size, used


def duplicate_lists(mkyfs, path, work):
    """Directory entries whose values are duplicate lists: /dup/y a
    fragment of two values written into the free tail of the leaf, /dup/z
    a duplicate node (the leaf itself, read as one: a bad count, last, so
    that a walk that stops there has seen the fragment)."""
    tree = os.path.join(work, "dup")
    os.makedirs(os.path.join(tree, "dup"))
    for name in ("x", "y", "z"):
        with open(os.path.join(tree, "dup", name), "w") as file:
            file.write(name * 100)
    volume = make_volume(mkyfs, path, tree)
    directory = lookup(volume, "dup")
    entries = dict(volume.tree(directory)[0])
    values = leaf_values(volume, directory)
    root, node_size, used = leaf_node(volume, directory)
    index = (used + 63) // 64
    assert index < node_size // 64
    fragment = struct.pack("<qqq", 2, entries[b"x"], entries[b"y"])
    patch(path, stream_offset_on_disk(volume, directory, root + 64 * index),
          fragment)
    patch(path, values[b"y"], struct.pack("<Q", 0xC000000000000000 | root
                                          | index))
    patch(path, values[b"z"], struct.pack("<Q", 0x8000000000000000 | root))


def fragmented_streams(mkyfs, path, work):
    """Every run one block long: a file through direct and indirect
    runs, directories of many runs."""
    tree = os.path.join(work, "fragmented")
    os.makedirs(os.path.join(tree, "many"))
    with open(os.path.join(tree, "long"), "wb") as file:
        file.write(bytes(i * 7 % 251 for i in range(400 * 1024)))
    for i in range(30):
        with open(os.path.join(tree, "many", "entry_%02d" % i), "w") as f:
            f.write("%d\n" % i)
    subprocess.run([mkyfs, "--block-size", "1024", "--fragment", "1",
                    "--size", "1M", "--name", "fragmented", path, tree],
                   check=True, stdout=subprocess.DEVNULL)


def fuzz_seeds(mkyfs, output):
    """Seeds of the disk fuzz target that reach the deep paths, all
    under 1 MiB."""
    work = tempfile.mkdtemp(prefix="quelt-seeds-")
    try:
        nested_gpt(os.path.join(output, "gpt-nested.img"))
        directory_listing_itself(mkyfs, os.path.join(
            output, "yfs-inode-zero.img"), os.path.join(work, "1"), True)
        duplicate_lists(mkyfs, os.path.join(output, "yfs-duplicates.img"),
                        os.path.join(work, "2"))
        fragmented_streams(mkyfs, os.path.join(
            output, "yfs-fragmented.img"), os.path.join(work, "3"))
        huge_file(mkyfs, os.path.join(output, "yfs-huge-file.img"),
                  os.path.join(work, "4"))
        # The same shape within the volume's size: a double-indirect
        # stream the loader reads.
        huge_file(mkyfs, os.path.join(output, "yfs-double-indirect.img"),
                  os.path.join(work, "5"), length=1, size=512 * 1024)
    finally:
        shutil.rmtree(work)


def hostile_yfs_images(mkyfs, output):
    work = tempfile.mkdtemp(prefix="quelt-hostile-")
    try:
        directory_listing_itself(mkyfs, os.path.join(
            output, "yfs-inode-zero.img"), os.path.join(work, "1"), True)
        directory_listing_itself(mkyfs, os.path.join(
            output, "yfs-self-twice.img"), os.path.join(work, "2"), False)
        directory_dag(mkyfs, os.path.join(output, "yfs-dag.img"),
                      os.path.join(work, "3"))
        huge_file(mkyfs, os.path.join(output, "yfs-huge-file.img"),
                  os.path.join(work, "4"))
        duplicate_lists(mkyfs, os.path.join(output, "yfs-duplicates.img"),
                        os.path.join(work, "5"))
    finally:
        shutil.rmtree(work)


# --- Boot volumes ------------------------------------------------------

def boot_tree(root, kernel):
    os.makedirs(os.path.join(root, "system/add-ons/kernel/boot"))
    shutil.copy(kernel, os.path.join(root, "system/kernel_x86_64"))
    return os.path.join(root, "system/add-ons/kernel/boot")


def overlapping_kernel(kernel, target):
    """The test kernel with its data segment's memory size reaching 32 MiB
    further, into the kernel-arguments memory above it."""
    with open(kernel, "rb") as source:
        data = bytearray(source.read())
    phoff, = struct.unpack_from("<Q", data, 32)
    count, = struct.unpack_from("<H", data, 56)
    for i in range(count):
        header = phoff + 56 * i
        kind, flags = struct.unpack_from("<II", data, header)
        if kind == 1 and flags & 2:
            memsz, = struct.unpack_from("<Q", data, header + 40)
            struct.pack_into("<Q", data, header + 40, memsz + (32 << 20))
    with open(target, "wb") as out:
        out.write(data)


def boot_images(mkyfs, kernel_images, output, modules=2000):
    work = tempfile.mkdtemp(prefix="quelt-hostile-")
    try:
        kernel = os.path.join(kernel_images, "kernel_x86_64")
        tree = os.path.join(work, "overlap")
        boot_tree(tree, kernel)
        overlapping_kernel(kernel, os.path.join(tree,
                                                "system/kernel_x86_64"))
        make_volume(mkyfs, os.path.join(output, "boot-kernel-overlap.img"),
                    tree)

        tree = os.path.join(work, "many")
        boot = boot_tree(tree, kernel)
        module = os.path.join(kernel_images, "boot_module_a")
        for i in range(modules):
            shutil.copy(module, os.path.join(boot, "module_%04d" % i))
        subprocess.run([mkyfs, "--name", "many", os.path.join(
            output, "boot-many-modules.img"), tree], check=True,
            stdout=subprocess.DEVNULL)
    finally:
        shutil.rmtree(work)


def main_with(output, mkyfs, kernel_images=None):
    os.makedirs(output, exist_ok=True)
    nested_gpt(os.path.join(output, "gpt-nested.img"))
    hostile_yfs_images(mkyfs, output)
    if kernel_images is not None:
        boot_images(mkyfs, kernel_images, output)


def main():
    if sys.argv[1] == "--seeds":
        os.makedirs(sys.argv[2], exist_ok=True)
        fuzz_seeds(sys.argv[3], sys.argv[2])
        return
    main_with(sys.argv[1], sys.argv[2],
              sys.argv[3] if len(sys.argv) > 3 else None)


if __name__ == "__main__":
    main()
