/*
 * Builds the tree to be packed by walking a host directory recursively. read_source_tree() checks
 * the root and calls read_directory(), which lists one directory and has read_node() fill in each
 * child; for a subdirectory that calls read_directory() again. The first error ends the whole walk
 * and leaves the tree partly filled.
 */
#include "source_tree.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mkqpkg {

// Deeper trees are refused rather than recursed into without end.
static const int kMaxDepth = 256;

static bool
read_node(const std::string& path, const std::string& name, SourceNode& node,
	int depth);


static bool
read_directory(const std::string& path, SourceNode& directory, int depth)
{
	// The root has depth 0, so directories down to depth 256 are read and one at 257 fails the
	// walk.
	if (depth > kMaxDepth) {
		fprintf(stderr, "mkqpkg: %s: directories nested too deep\n",
			path.c_str());
		return false;
	}
	DIR* dir = opendir(path.c_str());
	if (dir == nullptr) {
		fprintf(stderr, "mkqpkg: %s: %s\n", path.c_str(), strerror(errno));
		return false;
	}
	std::vector<std::string> names;
	while (dirent* entry = readdir(dir)) {
		if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
			names.push_back(entry->d_name);
	}
	// Closed before descending, so a deep tree does not keep one descriptor open per level.
	closedir(dir);
	// readdir() returns names in an order that depends on the file system.
	std::sort(names.begin(), names.end());

	for (const std::string& name : names) {
		SourceNode child;
		bool include = true;
		std::string childPath = path + "/" + name;
		struct stat info;
		if (lstat(childPath.c_str(), &info) != 0) {
			fprintf(stderr, "mkqpkg: %s: %s\n", childPath.c_str(),
				strerror(errno));
			return false;
		}
		if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)
			&& !S_ISLNK(info.st_mode)) {
			fprintf(stderr, "mkqpkg: warning: %s: not a file, directory or "
				"symbolic link; skipped\n", childPath.c_str());
			include = false;
		}
		if (include) {
			if (!read_node(childPath, name, child, depth + 1))
				return false;
			directory.children.push_back(std::move(child));
		}
	}
	return true;
}


static bool
read_node(const std::string& path, const std::string& name, SourceNode& node,
	int depth)
{
	struct stat info;
	if (lstat(path.c_str(), &info) != 0) {
		fprintf(stderr, "mkqpkg: %s: %s\n", path.c_str(), strerror(errno));
		return false;
	}
	node.name = name;
	node.hostPath = path;
	node.permissions = info.st_mode & 07777;
	node.mtime = info.st_mtim.tv_sec;
	node.mtimeNanos = (uint32_t)info.st_mtim.tv_nsec;
	if (S_ISDIR(info.st_mode)) {
		node.type = kSourceDirectory;
		return read_directory(path, node, depth);
	}
	if (S_ISLNK(info.st_mode)) {
		node.type = kSourceSymlink;
		// A link's size is normally the length of its target, but some file systems report 0,
		// hence the 4096. readlink() adds no NUL and returns the length: a target of 3 bytes gets
		// a buffer of 4, which is then cut to 3.
		std::string target(info.st_size > 0 ? info.st_size + 1 : 4096, '\0');
		ssize_t length = readlink(path.c_str(), &target[0], target.size());
		if (length < 0) {
			fprintf(stderr, "mkqpkg: %s: %s\n", path.c_str(),
				strerror(errno));
			return false;
		}
		target.resize(length);
		node.linkTarget = target;
		return true;
	}
	node.type = kSourceFile;
	node.size = info.st_size;
	return true;
}


// stat() follows links, so the root may be a link to a directory, while links inside the tree are
// kept as links.
bool
read_source_tree(const std::string& path, SourceNode& root)
{
	struct stat info;
	if (stat(path.c_str(), &info) != 0) {
		fprintf(stderr, "mkqpkg: %s: %s\n", path.c_str(), strerror(errno));
		return false;
	}
	if (!S_ISDIR(info.st_mode)) {
		fprintf(stderr, "mkqpkg: %s: not a directory\n", path.c_str());
		return false;
	}
	root.type = kSourceDirectory;
	root.hostPath = path;
	return read_directory(path, root, 0);
}

}	// namespace mkqpkg
