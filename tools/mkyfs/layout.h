// What mkyfs adds to the YFS on-disk structures, which it takes from the
// loader (file_systems/yfs/yfs.h) so that the format is defined once:
// extents of volume blocks, the mode bits of the source tree, and writing a
// record into a block buffer.
#ifndef MKYFS_LAYOUT_H
#define MKYFS_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <file_systems/yfs/yfs.h>

namespace mkyfs {

using YFS::kDirectRuns;
using YFS::kMaxNameLength;
using YFS::kTreeNull;

const int64_t kMinimumBlocks = YFS::kMinBlocks;
const size_t kVolumeNameSize = YFS::kVolumeNameLength;
// A link target this long or longer goes into a data stream: the inline
// space is the inode's stream description, and it keeps a NUL.
const size_t kShortSymlinkSpace = 96;

const uint32_t kModeDirectory = 0x4000;
const uint32_t kModeRegular = 0x8000;
const uint32_t kModeSymlink = 0xA000;

// The first block and length of a contiguous range of volume blocks.
struct Extent {
	uint64_t block = 0;
	uint32_t length = 0;
};

inline YFS::block_run
to_block_run(const Extent& extent, uint32_t agShift)
{
	YFS::block_run run;
	run.allocation_group = extent.block >> agShift;
	run.start = extent.block & ((uint64_t(1) << agShift) - 1);
	run.length = extent.length;
	return run;
}

// Copies a record into a block buffer (the host's byte order is the
// volume's, little-endian).
template<typename T>
inline void
put_record(uint8_t* at, const T& record, size_t size = sizeof(T))
{
	memcpy(at, &record, size);
}

inline size_t
align8(size_t value)
{
	return (value + 7) & ~size_t(7);
}

}	// namespace mkyfs

#endif
