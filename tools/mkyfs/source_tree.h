// The host directory tree that becomes the volume, read with lstat so that
// symbolic links are kept as links.
#ifndef MKYFS_SOURCE_TREE_H
#define MKYFS_SOURCE_TREE_H

#include "layout.h"

#include <memory>
#include <string>
#include <vector>

namespace mkyfs {

// Where a node's data stream lies on the volume.
struct StreamPlan {
	std::vector<Extent> data;		// logical order: direct, indirect, double
	size_t directCount = 0;
	size_t indirectCount = 0;		// data extents listed in the indirect run
	Extent indirect;				// the indirect run's blocks
	uint32_t doubleRunBlocks = 0;	// L: length of every double-indirect run
	Extent doubleIndirect;			// the double-indirect run
	std::vector<Extent> indirectArrays;	// the runs listed in doubleIndirect
};

struct SourceNode {
	std::string name;
	std::string path;				// host path, for reading and messages
	uint32_t mode = 0;				// YFS mode: type and permission bits
	uint64_t size = 0;				// bytes of the data stream
	int64_t modifiedTime = 0;		// seconds since 1970, from the host
	std::string linkTarget;
	SourceNode* parent = nullptr;
	std::vector<std::unique_ptr<SourceNode>> children;	// sorted by name

	uint64_t inodeBlock = 0;
	StreamPlan stream;

	bool IsDirectory() const { return (mode & 0xF000) == kModeDirectory; }
	bool IsSymlink() const { return (mode & 0xF000) == kModeSymlink; }
	bool IsLongSymlink() const
		{ return IsSymlink() && linkTarget.size() + 1 > kShortSymlinkSpace; }
};

// Byte order of names in a directory: unsigned bytes, shorter first.
bool name_less(const std::string& a, const std::string& b);

// Reads the tree below `path`; the root gets `volumeName`. Unsupported
// file types are skipped with a warning. Returns null after printing an
// error.
std::unique_ptr<SourceNode> scan_source_tree(const std::string& path,
	const std::string& volumeName);

}	// namespace mkyfs

#endif
