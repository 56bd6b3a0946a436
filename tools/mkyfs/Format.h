// The YFS on-disk layout as mkyfs writes it: constants, field offsets and
// little-endian encoding. Fields the reader does not use stay zero.
#ifndef MKYFS_FORMAT_H
#define MKYFS_FORMAT_H

#include <cstddef>
#include <cstdint>

namespace mkyfs {

// Superblock: 512 bytes at byte 512 of the volume.
const uint32_t kSuperBlockOffset = 512;
const uint32_t kSuperBlockSize = 512;
const uint32_t kSuperBlockMagic1 = 0x59465331;
const uint32_t kSuperBlockMagic2 = 0xDD121031;
const uint32_t kSuperBlockMagic3 = 0x15B6830E;
const uint32_t kByteOrderLittle = 0x42494745;
const size_t kVolumeNameSize = 32;
const int64_t kMinimumBlocks = 10;

enum {
	kSuperName = 0,
	kSuperMagic1 = 32,
	kSuperByteOrder = 36,
	kSuperBlockSizeField = 40,
	kSuperBlockShift = 44,
	kSuperNumBlocks = 48,
	kSuperInodeSize = 64,
	kSuperMagic2 = 68,
	kSuperBlocksPerAG = 72,
	kSuperAGShift = 76,
	kSuperNumAGs = 80,
	kSuperMagic3 = 112,
	kSuperRootDir = 116,
};

// Inode: one block; the stream description lies in its first 232 bytes,
// the small-data region (the node's name) follows.
const uint32_t kInodeMagic1 = 0x3BBE0AD9;
const uint32_t kInodeInUse = 0x1;
const uint32_t kInodeLongSymlink = 0x40;
const int kDirectRuns = 12;
const size_t kShortSymlinkSpace = 96;

enum {
	kInodeMagic = 0,
	kInodeNum = 4,
	kInodeMode = 20,
	kInodeFlags = 24,
	kInodeParent = 44,
	kInodeAttributes = 52,
	kInodeInodeSize = 64,
	kInodeDirect = 72,
	kInodeMaxDirectRange = 168,
	kInodeIndirect = 176,
	kInodeMaxIndirectRange = 184,
	kInodeDoubleIndirect = 192,
	kInodeMaxDoubleIndirectRange = 200,
	kInodeSize = 208,
	kInodeSmallData = 232,
};

// Small-data entry: type, name size, data size, name, three bytes, data,
// a terminating NUL. The entry named 0x13 holds the node's name.
const uint32_t kSmallDataNameType = 0x43535452;
const uint8_t kSmallDataNameKey = 0x13;
const size_t kSmallDataHeader = 8;
const size_t kSmallDataNameGap = 3;

// B+tree of a directory.
const uint32_t kTreeMagic = 0x69F6C2E8;
const uint32_t kTreeDataTypeString = 0;
const size_t kTreeNodeHeader = 28;
const int64_t kTreeNull = -1;
const size_t kMaxNameLength = 255;

const uint32_t kModeDirectory = 0x4000;
const uint32_t kModeRegular = 0x8000;
const uint32_t kModeSymlink = 0xA000;

// A block run: allocation group, start inside it, length in blocks.
struct BlockRun {
	int32_t group = 0;
	uint16_t start = 0;
	uint16_t length = 0;
};

// The first block and length of a contiguous range of volume blocks.
struct Extent {
	uint64_t block = 0;
	uint32_t length = 0;
};

inline BlockRun
to_block_run(const Extent& extent, uint32_t agShift)
{
	BlockRun run;
	run.group = extent.block >> agShift;
	run.start = extent.block & ((uint64_t(1) << agShift) - 1);
	run.length = extent.length;
	return run;
}

inline void put16(uint8_t* at, uint16_t value)
{
	at[0] = value;
	at[1] = value >> 8;
}

inline void put32(uint8_t* at, uint32_t value)
{
	for (int i = 0; i < 4; i++)
		at[i] = value >> (8 * i);
}

inline void put64(uint8_t* at, uint64_t value)
{
	for (int i = 0; i < 8; i++)
		at[i] = value >> (8 * i);
}

inline void put_run(uint8_t* at, const BlockRun& run)
{
	put32(at, run.group);
	put16(at + 4, run.start);
	put16(at + 6, run.length);
}

inline size_t align8(size_t value)
{
	return (value + 7) & ~size_t(7);
}

}	// namespace mkyfs

#endif
