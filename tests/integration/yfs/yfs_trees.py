"""Host directory trees for the YFS tests, and what a volume made from one
must hold: every entry's type, size, SHA-256 and link target."""

import hashlib
import os
import random
import stat

MKYFS = os.path.join(os.environ.get("QUELT_BIN_DIR", "build/bin"), "mkyfs")


def write_file(path, data):
    with open(path, "wb") as out:
        out.write(data)


def random_bytes(generator, size):
    return generator.getrandbits(8 * size).to_bytes(size, "little") \
        if size else b""


def name_of_length(generator, length):
    """A name of `length` bytes from the whole byte range but NUL and '/',
    with bytes above 0x7F in it."""
    allowed = [b for b in range(1, 256) if b != 0x2F]
    while True:
        name = bytes(generator.choice(allowed) for _ in range(length))
        if name not in (b".", b"..") and (length < 3 or max(name) > 0x7F):
            return name


def make_basic(root, seed=1):
    generator = random.Random(seed)
    os.makedirs(root)
    for size in (0, 1, 1023, 1024, 1025, 5000, 70000):
        write_file(os.path.join(root, "file-%d" % size),
                   random_bytes(generator, size))
    os.makedirs(os.path.join(root, "empty-dir"))
    nested = os.path.join(root, "a", "b", "c")
    os.makedirs(nested)
    write_file(os.path.join(nested, "leaf.txt"), b"leaf\n")
    os.symlink("a/b/c/leaf.txt", os.path.join(root, "to-leaf"))
    os.chmod(os.path.join(root, "file-1"), 0o600)


def make_names(root, seed=2):
    """Names of every length from 1 to 255 bytes."""
    generator = random.Random(seed)
    os.makedirs(root)
    directory = os.fsencode(root)
    for length in range(1, 256):
        name = name_of_length(generator, length)
        path = os.path.join(directory, name)
        if length % 3 == 0:
            os.makedirs(path)
        else:
            write_file(path, name)


def make_many(root, count=3000):
    """One directory of `count` entries, and a few more levels below."""
    os.makedirs(root)
    many = os.path.join(root, "many")
    os.makedirs(many)
    for i in range(count):
        write_file(os.path.join(many, "entry-%05d" % i),
                   b"%d" % i if i % 10 == 0 else b"")
    os.makedirs(os.path.join(many, "sub-0", "sub-1"))


def make_deep(root, depth=60):
    path = root
    for level in range(depth):
        path = os.path.join(path, "level-%02d" % level)
    os.makedirs(path)
    write_file(os.path.join(path, "bottom"), b"at the bottom\n")


def make_links(root):
    os.makedirs(os.path.join(root, "dir"))
    write_file(os.path.join(root, "dir", "target"), b"target\n")
    links = {
        "relative": "dir/target",
        "absolute": "/boot/system/kernel",
        "dangling": "no/such/thing",
        "to-dir": "dir",
        "self": "self",
        "cycle-a": "cycle-b",
        "cycle-b": "cycle-a",
        "up": "../../../../outside",
        "fits-inline": "x" * 95,
        "just-too-long": "y" * 96,
        "long": "/".join("part%03d" % i for i in range(40)),
        # The longest target the loader (and bootfs) reads: 1024-byte buffer.
        "very-long": "z" * 1023,
    }
    for name, target in links.items():
        os.symlink(target, os.path.join(root, name))
    high = os.fsencode(root) + b"/high\xe9\xff"
    os.symlink(b"tar\xc3\xa9get\x01", high)
    os.symlink(b"../dir/./target",
               os.path.join(root, "dir", "back"))


def make_big(root, seed=4):
    """Files large enough for indirect and, fragmented, double-indirect
    runs."""
    generator = random.Random(seed)
    os.makedirs(root)
    write_file(os.path.join(root, "medium"), random_bytes(generator, 600000))
    write_file(os.path.join(root, "big"), random_bytes(generator, 3000000))
    write_file(os.path.join(root, "tail"), random_bytes(generator, 12345))


def expected_listing(root, volume_name):
    """{path bytes: entry} as bootfs tree --hash --json describes it: by
    loader paths."""
    listing = {}
    prefix = b"/" + os.fsencode(volume_name)
    listing[prefix] = {"type": "dir"}
    base = os.fsencode(root)
    for directory, dirs, files in os.walk(base):
        for name in dirs + files:
            path = os.path.join(directory, name)
            relative = prefix + b"/" + os.path.relpath(path, base)
            info = os.lstat(path)
            if stat.S_ISLNK(info.st_mode):
                listing[relative] = {"type": "symlink",
                                     "target": os.readlink(path)}
            elif stat.S_ISDIR(info.st_mode):
                listing[relative] = {"type": "dir"}
            elif stat.S_ISREG(info.st_mode):
                with open(path, "rb") as source:
                    digest = hashlib.sha256(source.read()).hexdigest()
                listing[relative] = {"type": "file", "size": info.st_size,
                                     "sha256": digest}
    return listing


def bootfs_listing(entries):
    """The same shape from bootfs's JSON tree."""
    listing = {}
    for entry in entries:
        path = bytes.fromhex(entry["path_hex"])
        item = {"type": entry["type"]}
        if entry["type"] == "file":
            item["size"] = entry["size"]
            item["sha256"] = entry["sha256"]
        elif entry["type"] == "symlink":
            item["target"] = bytes.fromhex(entry["target_hex"])
        listing[path] = item
    return listing
