// Builds the B+tree of a directory from its sorted entries, bottom up:
// leaves filled in key order, then inner levels until one root remains.
#ifndef MKYFS_TREE_BUILDER_H
#define MKYFS_TREE_BUILDER_H

#include <cstdint>
#include <string>
#include <vector>

namespace mkyfs {

struct TreeEntry {
	std::string key;
	int64_t value;
};

// Bytes of the tree stream holding `keys` (sorted); equal to the size
// of the stream BuildTree() returns for the same keys.
uint64_t tree_stream_size(const std::vector<std::string>& keys,
	uint32_t nodeSize);

// The tree stream: header at offset 0, nodes at multiples of nodeSize.
std::vector<uint8_t> build_tree(const std::vector<TreeEntry>& entries,
	uint32_t nodeSize);

}	// namespace mkyfs

#endif
