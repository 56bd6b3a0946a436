// The directory tree mkqpkg packs, as read from the host.
#ifndef MKQPKG_SOURCE_TREE_H
#define MKQPKG_SOURCE_TREE_H

#include <cstdint>
#include <string>
#include <vector>

namespace mkqpkg {

enum SourceType {
	kSourceFile = 0,
	kSourceDirectory = 1,
	kSourceSymlink = 2,
};

struct SourceNode {
	std::string name;			// raw bytes
	std::string hostPath;
	SourceType type = kSourceFile;
	uint32_t permissions = 0;	// the low 12 mode bits
	int64_t mtime = 0;
	uint32_t mtimeNanos = 0;
	uint64_t size = 0;
	std::string linkTarget;
	std::vector<SourceNode> children;	// sorted by name, bytewise
};

// Reads the tree below `path` (the root itself is not an entry). Other
// file types are skipped with a warning; false with a message when the
// tree cannot be read.
bool read_source_tree(const std::string& path, SourceNode& root);

}	// namespace mkqpkg

#endif
