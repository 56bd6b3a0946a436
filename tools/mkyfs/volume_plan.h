// Places every node of the source tree on a volume of a given size:
// inode blocks first (in tree order), then the data streams.
#ifndef MKYFS_VOLUME_PLAN_H
#define MKYFS_VOLUME_PLAN_H

#include "stream_layout.h"

#include <string>

namespace mkyfs {

struct VolumeParameters {
	Geometry geometry;
	uint32_t nodeSize;
	uint32_t fragmentRun;		// 0: runs as long as the allocator can make
	uint64_t numBlocks;
};

// The keys of a directory's tree in order, "." and ".." included.
std::vector<std::string> directory_keys(const SourceNode& directory);

// Bytes of the node's data stream.
uint64_t stream_bytes(const SourceNode& node, uint32_t nodeSize);

// Fills inodeBlock and stream of every node; false when the tree does not
// fit. `usedBlocks` receives the blocks in use.
bool plan_volume(SourceNode& root, const VolumeParameters& parameters,
	uint64_t& usedBlocks);

// The smallest block count (within a few percent) that holds the tree.
uint64_t blocks_needed(SourceNode& root, VolumeParameters parameters);

}	// namespace mkyfs

#endif
