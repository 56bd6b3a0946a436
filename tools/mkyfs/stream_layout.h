// Places a data stream of a given size: up to 12 direct runs, then an
// indirect run of up to kMaxIndirectBlocks blocks of runs, then the
// double-indirect range, whose runs all have one length L.
#ifndef MKYFS_STREAM_LAYOUT_H
#define MKYFS_STREAM_LAYOUT_H

#include "BlockAllocator.h"
#include "source_tree.h"

namespace mkyfs {

const uint32_t kMaxIndirectBlocks = 4;

struct Geometry {
	uint32_t blockSize;
	uint32_t blockShift;
	uint32_t agShift;

	uint32_t RunsPerBlock() const { return blockSize / 8; }
};

// False when the volume has no room (or the stream cannot be described).
bool allocate_stream(BlockAllocator& allocator, const Geometry& geometry,
	uint64_t bytes, StreamPlan& plan);

}	// namespace mkyfs

#endif
