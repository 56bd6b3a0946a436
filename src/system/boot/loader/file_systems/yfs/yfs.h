// YFS on-disk structures, as the loader reads them and mkyfs writes them.
// All integers are little-endian, the byte order of the only machines the
// loader runs on, so the records are read straight into these structures.
#ifndef YFS_YFS_H
#define YFS_YFS_H

#include <SupportDefs.h>
#include <support/status.h>

#include <stddef.h>

namespace YFS {

class Volume;

struct block_run {
	int32 allocation_group;
	uint16 start;
	uint16 length;

	bool IsZero() const
		{ return allocation_group == 0 && start == 0 && length == 0; }
	bool operator==(const block_run& other) const
	{
		return allocation_group == other.allocation_group
			&& start == other.start && length == other.length;
	}
};

static_assert(sizeof(block_run) == 8, "block_run is 8 bytes on disk");

static const uint32 kSuperBlockMagic1 = 0x59465331;
static const uint32 kSuperBlockMagic2 = 0xDD121031;
static const uint32 kSuperBlockMagic3 = 0x15B6830E;
static const uint32 kByteOrderLittle = 0x42494745;
static const off_t kSuperBlockOffset = 512;
static const int64 kMinBlocks = 10;
// Block sizes from 1 KiB to 8 KiB; an allocation group is addressed by
// the 16-bit start of a run, so it never needs more than 16 bits.
static const uint32 kMinBlockShift = 10;
static const uint32 kMaxBlockShift = 13;
static const uint32 kMaxAllocationGroupShift = 16;
// Keeps every byte offset (block << block_shift) far inside off_t.
static const int64 kMaxBlocks = (int64)1 << 48;
static const size_t kVolumeNameLength = 32;

struct disk_super_block {
	char name[kVolumeNameLength];
	uint32 magic1;
	uint32 fs_byte_order;
	uint32 block_size;
	uint32 block_shift;
	int64 num_blocks;
	int64 unused_56;
	uint32 inode_size;
	uint32 magic2;
	int32 blocks_per_ag;
	int32 ag_shift;
	int32 num_ags;
	uint8 unused_84[28];
	uint32 magic3;
	block_run root_dir;
	uint8 unused_124[388];
};

static_assert(sizeof(disk_super_block) == 512, "superblock is 512 bytes");
static_assert(offsetof(disk_super_block, num_ags) == 80, "layout");
static_assert(offsetof(disk_super_block, root_dir) == 116, "layout");

static const uint32 kInodeMagic1 = 0x3BBE0AD9;
static const uint32 kInodeInUse = 0x1;
static const uint32 kInodeBusy = 0x20;
static const uint32 kInodeLongSymlink = 0x40;
// Mode bits beside S_IFDIR that mark directory kinds: index and
// attribute directories.
static const uint32 kModeIndexDirectory = 0x20000000;
static const uint32 kModeAttributeDirectory = 0x08000000;
static const uint32 kModeAllowDuplicates = 0x80000;
static const int32 kDirectRuns = 12;

struct data_stream {
	block_run direct[kDirectRuns];
	int64 max_direct_range;
	block_run indirect;
	int64 max_indirect_range;
	block_run double_indirect;
	int64 max_double_indirect_range;
	int64 size;
};

// The first 232 bytes of an inode: all the loader keeps of it.
struct yfs_inode {
	uint32 magic1;
	block_run inode_num;
	uint8 unused_12[8];
	uint32 mode;
	uint32 flags;
	uint8 unused_28[16];
	block_run parent;
	block_run attributes;
	uint32 unused_60;
	uint32 inode_size;
	uint32 unused_68;
	data_stream data;
	uint8 unused_216[16];

	status_t InitCheck(const Volume* volume) const;
};

static const size_t kInodeStreamOffset = 72;
static const size_t kSmallDataOffset = 232;

static_assert(sizeof(yfs_inode) == kSmallDataOffset, "inode head layout");
static_assert(offsetof(yfs_inode, data) == kInodeStreamOffset, "layout");
static_assert(offsetof(yfs_inode, data.size) == 208, "layout");

// An inline attribute in the inode's small-data region: type, name size,
// data size, the name, three bytes, the data.
struct small_data {
	uint32 type;
	uint16 name_size;
	uint16 data_size;
};

static const size_t kSmallDataHeader = 8;
static const size_t kSmallDataNameGap = 3;
// Header and terminator bytes between one entry and the next.
static const size_t kSmallDataOverhead = 12;
static const uint8 kSmallDataNameKey = 0x13;

// The B+tree of a directory: a header, then nodes of node_size bytes.

static const uint32 kTreeMagic = 0x69F6C2E8;
static const off_t kTreeNull = -1;
static const off_t kTreeFree = -2;
static const size_t kTreeNodeHeaderSize = 28;
// The longest key; a directory entry name can have one byte less.
static const uint16 kMaxKeyLength = 256;
static const size_t kMaxNameLength = 255;
// No valid tree is deeper: every inner node has at least two children.
static const int32 kMaxTreeDepth = 64;

enum {
	kStringType = 0,
	kInt32Type,
	kUInt32Type,
	kInt64Type,
	kUInt64Type,
	kFloatType,
	kDoubleType,
	kLastType = kDoubleType,
};

static const uint32 kTypeString = 0x43535452;	// 'CSTR'
static const uint32 kTypeMimeString = 0x4D494D53;	// 'MIMS'
static const uint32 kTypeInt32 = 0x4C4F4E47;	// 'LONG'
static const uint32 kTypeUInt32 = 0x554C4E47;	// 'ULNG'
static const uint32 kTypeInt64 = 0x4C4C4E47;	// 'LLNG'
static const uint32 kTypeUInt64 = 0x554C4C47;	// 'ULLG'
static const uint32 kTypeFloat = 0x464C4F54;	// 'FLOT'
static const uint32 kTypeDouble = 0x44424C45;	// 'DBLE'

// Duplicate lists: the two top bits of a value, and where the node and
// the fragment index lie in it.
static const uint64 kDuplicateMask = (uint64)3 << 62;
static const uint64 kDuplicateNode = (uint64)2 << 62;
static const uint64 kDuplicateFragment = (uint64)3 << 62;
static const uint64 kDuplicateNodeOffsetMask = 0x3FFFFFFFFFFFFC00ULL;
static const uint64 kDuplicateFragmentMask = 0x3FF;
static const size_t kFragmentSize = 64;
static const int64 kMaxFragmentDuplicates = 7;
static const size_t kDuplicateNodeHeader = 24;

struct bplustree_header {
	uint32 magic;
	uint32 node_size;
	uint32 max_number_of_levels;
	uint32 data_type;
	int64 root_node_pointer;
	int64 free_node_pointer;
	int64 maximum_size;
};

static_assert(sizeof(bplustree_header) == 40, "tree header is 40 bytes");

struct bplustree_node {
	int64 left_link;
	int64 right_link;
	int64 overflow_link;
	uint16 all_key_count;
	uint16 all_key_length;

	bool IsLeaf() const { return overflow_link == kTreeNull; }
	const uint8* Keys() const
		{ return (const uint8*)this + kTreeNodeHeaderSize; }
	const uint8* KeyEnds() const
	{
		return (const uint8*)this
			+ ((kTreeNodeHeaderSize + all_key_length + 7) & ~(size_t)7);
	}
	// Bytes the keys, their end offsets and the values take.
	size_t UsedSize() const
	{
		return ((kTreeNodeHeaderSize + all_key_length + 7) & ~(size_t)7)
			+ 10 * (size_t)all_key_count;
	}
	// Key i, or null when it does not lie inside the key data or is
	// longer than a key may be. Only for nodes that passed the checks.
	const uint8* KeyAt(int32 index, uint16* _length) const;
	off_t ValueAt(int32 index) const;
};

inline bool
is_directory_mode(uint32 mode)
{
	// A type test, not a bit test: block devices and sockets share the
	// directory bit 0x4000.
	return (mode & 0xF000) == 0x4000
		|| (mode & (kModeIndexDirectory | kModeAttributeDirectory)) != 0;
}

}	// namespace YFS

#endif
