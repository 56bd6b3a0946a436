"""An independent reader of YFS images for the tests, written from the
format tables: superblock, inodes, the three kinds of runs and B+trees.
It checks every structure it passes and raises LayoutError on the first
thing that breaks the format, so that mkyfs's output is checked by other
code than the loader's."""

import struct

SUPER_MAGIC1 = 0x59465331
SUPER_MAGIC2 = 0xDD121031
SUPER_MAGIC3 = 0x15B6830E
BYTE_ORDER = 0x42494745
INODE_MAGIC = 0x3BBE0AD9
TREE_MAGIC = 0x69F6C2E8


class LayoutError(Exception):
    pass


def check(condition, message, *args):
    if not condition:
        raise LayoutError(message % args)


def key_order(key):
    """Directory keys sort by unsigned bytes, shorter first on a tie."""
    return key


class Run:
    def __init__(self, raw):
        self.group, self.start, self.length = struct.unpack("<iHH", raw)

    def is_zero(self):
        return self.group == 0 and self.start == 0 and self.length == 0

    def __repr__(self):
        return "run(%d,%d,%d)" % (self.group, self.start, self.length)


class Inode:
    def __init__(self, volume, block, raw):
        self.block = block
        self.raw = raw
        u32 = lambda at: struct.unpack_from("<I", raw, at)[0]
        i64 = lambda at: struct.unpack_from("<q", raw, at)[0]
        run = lambda at: Run(raw[at:at + 8])
        self.magic1 = u32(0)
        self.inode_num = run(4)
        self.mode = u32(20)
        self.flags = u32(24)
        self.parent = run(44)
        self.attributes = run(52)
        self.inode_size = u32(64)
        self.direct = [run(72 + 8 * i) for i in range(12)]
        self.max_direct = i64(168)
        self.indirect = run(176)
        self.max_indirect = i64(184)
        self.double = run(192)
        self.max_double = i64(200)
        self.size = i64(208)
        self.name = self.small_data_name()

    def small_data_name(self):
        offset = 232
        while offset <= self.inode_size - 8:
            kind, name_size, data_size = struct.unpack_from(
                "<IHH", self.raw, offset)
            if name_size == 0:
                return None
            name = self.raw[offset + 8:offset + 8 + name_size]
            data_at = offset + 8 + name_size + 3
            check(offset + 12 + name_size + data_size <= self.inode_size,
                  "inode %d: small data runs past the inode", self.block)
            if name == b"\x13":
                return self.raw[data_at:data_at + data_size]
            offset += 12 + name_size + data_size
        return None

    @property
    def kind(self):
        return {0x4000: "dir", 0x8000: "file", 0xA000: "symlink"}.get(
            self.mode & 0xF000, "other")


class Volume:
    def __init__(self, path, offset=0):
        with open(path, "rb") as image:
            image.seek(offset)
            self.data = image.read()
        super_block = self.data[512:1024]
        (self.magic1, self.byte_order, self.block_size, self.block_shift,
         self.num_blocks) = struct.unpack_from("<IIIIq", super_block, 32)
        (self.inode_size, self.magic2, self.blocks_per_ag, self.ag_shift,
         self.num_ags) = struct.unpack_from("<IIiii", super_block, 64)
        self.magic3 = struct.unpack_from("<I", super_block, 112)[0]
        self.root_dir = Run(super_block[116:124])
        self.name = super_block[0:32].split(b"\0")[0]

    def check_super_block(self):
        check(self.magic1 == SUPER_MAGIC1, "magic1 %#x", self.magic1)
        check(self.magic2 == SUPER_MAGIC2, "magic2 %#x", self.magic2)
        check(self.magic3 == SUPER_MAGIC3, "magic3 %#x", self.magic3)
        check(self.byte_order == BYTE_ORDER, "byte order %#x", self.byte_order)
        check(self.block_size in (1024, 2048, 4096, 8192), "block size %d",
              self.block_size)
        check(1 << self.block_shift == self.block_size, "block shift %d",
              self.block_shift)
        check(self.inode_size == self.block_size, "inode size %d",
              self.inode_size)
        check(self.num_blocks >= 10, "num_blocks %d", self.num_blocks)
        check(self.num_blocks * self.block_size <= len(self.data),
              "volume of %d blocks in %d bytes", self.num_blocks,
              len(self.data))
        check(self.ag_shift > 0 and self.blocks_per_ag > 0, "groups")
        group = 1 << self.ag_shift
        check(self.num_ags == (self.num_blocks + group - 1) // group,
              "num_ags %d for %d blocks", self.num_ags, self.num_blocks)

    def block_of(self, run):
        check(0 <= run.group < self.num_ags and run.length > 0
              and run.start + run.length <= 1 << self.ag_shift,
              "invalid %r", run)
        block = (run.group << self.ag_shift) | run.start
        check(block + run.length <= self.num_blocks, "%r past the end", run)
        return block

    def read_blocks(self, block, count):
        return self.data[block * self.block_size:
                         (block + count) * self.block_size]

    def inode(self, block):
        check(0 < block < self.num_blocks, "inode block %d", block)
        inode = Inode(self, block, self.read_blocks(block, 1))
        check(inode.magic1 == INODE_MAGIC, "inode %d: magic", block)
        check(inode.flags & 1, "inode %d: not in use", block)
        check(inode.inode_num.length == 1
              and self.block_of(inode.inode_num) == block,
              "inode %d: inode_num %r", block, inode.inode_num)
        check(inode.inode_size == self.inode_size, "inode %d: size", block)
        check(inode.parent.length == 1, "inode %d: parent", block)
        return inode

    def root(self):
        return self.inode(self.block_of(self.root_dir))

    def runs_of(self, run):
        """The runs listed in the blocks of `run`, zero runs included."""
        data = self.read_blocks(self.block_of(run), run.length)
        return [Run(data[i:i + 8]) for i in range(0, len(data), 8)]

    def stream_runs(self, inode):
        """The data runs of a stream in order, with their lengths in bytes,
        checking the ranges the inode records."""
        bs = self.block_size
        runs = []
        for run in inode.direct:
            if run.is_zero():
                break
            runs.append(run)
        covered = sum(r.length for r in runs) * bs
        check(covered == inode.max_direct, "inode %d: direct range %d != %d",
              inode.block, inode.max_direct, covered)
        if inode.indirect.is_zero():
            check(inode.max_double == 0, "double without indirect")
            return runs
        per_block = bs // 8
        listed = self.runs_of(inode.indirect)
        for block in range(inode.indirect.length):
            for run in listed[block * per_block:(block + 1) * per_block]:
                if run.is_zero():
                    break
                runs.append(run)
                covered += run.length * bs
        check(covered == inode.max_indirect, "inode %d: indirect range",
              inode.block)
        if inode.max_double == 0:
            return runs
        length = inode.double.length
        for array in self.runs_of(inode.double):
            if array.is_zero():
                break
            check(array.length == length, "array %r not of length %d",
                  array, length)
            for run in self.runs_of(array):
                if run.is_zero():
                    break
                check(run.length == length, "double-indirect %r", run)
                runs.append(run)
                covered += run.length * bs
        check(covered == inode.max_double, "inode %d: double range",
              inode.block)
        return runs

    def stream(self, inode):
        chunks = [self.read_blocks(self.block_of(run), run.length)
                  for run in self.stream_runs(inode)]
        data = b"".join(chunks)
        check(len(data) >= inode.size, "inode %d: %d bytes of runs for %d",
              inode.block, len(data), inode.size)
        return data[:inode.size]

    def link_target(self, inode):
        if inode.flags & 0x40:
            return self.stream(inode)
        area = inode.raw[72:208]
        check(b"\0" in area, "short link without its end")
        return area.split(b"\0")[0]

    def tree(self, inode):
        """Checks the directory's tree and returns its (key, value) pairs
        in leaf order, with the tree's height."""
        stream = self.stream(inode)
        magic, node_size, _, data_type, root, free, maximum = \
            struct.unpack_from("<IIIIqqq", stream, 0)
        check(magic == TREE_MAGIC, "tree magic")
        check(data_type == 0, "data type %d", data_type)
        check(node_size <= self.block_size
              and self.block_size % node_size == 0, "node size %d",
              node_size)
        check(maximum == len(stream) == inode.size, "tree size")
        check(free == -1, "free node pointer")
        check(root > 0 and root % node_size == 0
              and root <= maximum - node_size, "root pointer")

        def node(offset):
            check(offset > 0 and offset % node_size == 0
                  and offset <= maximum - node_size, "node at %d", offset)
            raw = stream[offset:offset + node_size]
            left, right, overflow, count, key_length = struct.unpack_from(
                "<qqqHH", raw, 0)
            ends_at = (28 + key_length + 7) & ~7
            check(ends_at + 10 * count <= node_size, "node %d full", offset)
            ends = struct.unpack_from("<%dH" % count, raw, ends_at)
            values = struct.unpack_from("<%dq" % count, raw,
                                        ends_at + 2 * count)
            keys = []
            previous = 0
            for end in ends:
                check(previous <= end <= key_length, "key ends")
                keys.append(raw[28 + previous:28 + end])
                previous = end
            check(keys == sorted(keys, key=key_order), "node %d unsorted",
                  offset)
            return left, right, overflow, keys, list(values)

        def walk(offset, low, high, depth):
            left, right, overflow, keys, values = node(offset)
            for key in keys:
                check((low is None or key > low)
                      and (high is None or key <= high),
                      "key %r outside (%r, %r]", key, low, high)
            if overflow == -1:
                return [(offset, keys, values, left, right)], depth
            leaves = []
            heights = set()
            bound = low
            for key, child in zip(keys, values):
                found, height = walk(child, bound, key, depth + 1)
                leaves += found
                heights.add(height)
                bound = key
            found, height = walk(overflow, bound, high, depth + 1)
            leaves += found
            heights.add(height)
            check(len(heights) == 1, "leaves at different depths")
            return leaves, heights.pop()

        leaves, height = walk(root, None, None, 1)
        entries = []
        for i, (offset, keys, values, left, right) in enumerate(leaves):
            check(left == (leaves[i - 1][0] if i > 0 else -1), "left link")
            check(right == (leaves[i + 1][0] if i + 1 < len(leaves) else -1),
                  "right link")
            entries += zip(keys, values)
        return entries, height, node_size

    def walk(self, visit, inode=None, path=b""):
        """Calls visit(path, inode, parent) for every node, checking that
        each entry's inode carries the entry's name and its parent."""
        if inode is None:
            inode = self.root()
            visit(path, inode, inode)
        entries, _, _ = self.tree(inode)
        names = [key for key, _ in entries]
        check(len(names) == len(set(names)), "duplicate names")
        for key, value in entries:
            if key == b".":
                check(value == inode.block, "'.' of %r", path)
                continue
            if key == b"..":
                check(value == self.block_of(inode.parent), "'..' of %r",
                      path)
                continue
            child = self.inode(value)
            check(child.name == key, "inode %d named %r, listed as %r",
                  value, child.name, key)
            check(self.block_of(child.parent) == inode.block,
                  "parent of %r", key)
            child_path = path + b"/" + key if path else key
            visit(child_path, child, inode)
            if child.kind == "dir":
                self.walk(visit, child, child_path)
