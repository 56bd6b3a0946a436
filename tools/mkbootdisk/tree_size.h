// How much room a directory tree needs on a YFS volume, estimated
// generously (mkyfs reports it when a volume is still too small).
#ifndef MKBOOTDISK_TREE_SIZE_H
#define MKBOOTDISK_TREE_SIZE_H

#include <cstdint>
#include <string>

namespace mkbootdisk {

// False with a reason when the tree cannot be read.
bool estimate_tree_bytes(const std::string& tree, uint64_t& bytes,
	std::string& error);

}	// namespace mkbootdisk

#endif
