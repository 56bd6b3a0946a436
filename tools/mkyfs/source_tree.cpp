/*
 * Reads a host directory into a tree of SourceNode objects, recording metadata and link targets
 * but no file contents. scan_source_tree() follows the path it is given, so the root may be a
 * symbolic link to a directory; everything below is read without following links. scan_directory()
 * and scan_node() call each other depth first. An error is printed where it occurs and ends the
 * whole scan, while an unsupported file type drops just that entry.
 */
#include "source_tree.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mkyfs {

// memcmp() compares unsigned bytes whatever the locale, so a name starting with byte 0xC3 sorts
// after "z". When the common part is equal the length decides: "ab" comes before "abc".
bool
name_less(const std::string& a, const std::string& b)
{
	size_t common = std::min(a.size(), b.size());
	int order = memcmp(a.data(), b.data(), common);
	if (order != 0)
		return order < 0;
	return a.size() < b.size();
}

static const char*
type_name(mode_t mode)
{
	if (S_ISSOCK(mode))
		return "socket";
	if (S_ISFIFO(mode))
		return "FIFO";
	if (S_ISCHR(mode))
		return "character device";
	if (S_ISBLK(mode))
		return "block device";
	return "unknown file type";
}

static bool scan_directory(SourceNode& directory);

// Fills `node` from the host entry at node.path; false after an error.
// Sets `skip` for entries the volume cannot hold.
static bool
scan_node(SourceNode& node, bool& skip)
{
	skip = false;
	struct stat info;
	if (lstat(node.path.c_str(), &info) != 0) {
		fprintf(stderr, "mkyfs: %s: %s\n", node.path.c_str(), strerror(errno));
		return false;
	}
	// The mask keeps the setuid, setgid and sticky bits along with the permissions. The host's
	// type bits are replaced by the YFS ones below.
	uint32_t permissions = info.st_mode & 07777;
	node.modifiedTime = info.st_mtime;
	if (S_ISREG(info.st_mode)) {
		node.mode = kModeRegular | permissions;
		node.size = info.st_size;
		return true;
	}
	if (S_ISLNK(info.st_mode)) {
		// The extra byte lets a complete read come back shorter than the buffer. Some file systems
		// report size 0 for links, hence the fixed first guess.
		std::vector<char> target(info.st_size > 0 ? info.st_size + 1 : 4096);
		while (true) {
			ssize_t length = readlink(node.path.c_str(), target.data(),
				target.size());
			if (length < 0) {
				fprintf(stderr, "mkyfs: %s: %s\n", node.path.c_str(),
					strerror(errno));
				return false;
			}
			// readlink() cuts a long target without an error and adds no NUL, so a completely
			// filled buffer may be incomplete. A 10-byte target read into 11 bytes is accepted; a
			// result of 11 doubles the buffer and reads again.
			if ((size_t)length < target.size()) {
				node.linkTarget.assign(target.data(), length);
				break;
			}
			target.resize(target.size() * 2);
		}
		node.mode = kModeSymlink | permissions;
		// Uses the length actually read, since the link may have changed after lstat().
		node.size = node.linkTarget.size();
		return true;
	}
	if (S_ISDIR(info.st_mode)) {
		node.mode = kModeDirectory | permissions;
		return scan_directory(node);
	}
	fprintf(stderr, "mkyfs: warning: skipping %s: %s not supported\n",
		node.path.c_str(), type_name(info.st_mode));
	skip = true;
	return true;
}

static bool
scan_directory(SourceNode& directory)
{
	DIR* dir = opendir(directory.path.c_str());
	if (dir == nullptr) {
		fprintf(stderr, "mkyfs: %s: %s\n", directory.path.c_str(),
			strerror(errno));
		return false;
	}
	std::vector<std::string> names;
	// readdir() returns null both at the end and on an error, and only errno tells them apart.
	errno = 0;
	while (dirent* entry = readdir(dir)) {
		if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
			continue;
		names.push_back(entry->d_name);
	}
	// Saved at once because closedir() may change errno.
	int readError = errno;
	closedir(dir);
	if (readError != 0) {
		fprintf(stderr, "mkyfs: %s: %s\n", directory.path.c_str(),
			strerror(readError));
		return false;
	}
	// The host returns names in no fixed order. Sorting before the recursion keeps the children in
	// tree order and the result repeatable.
	std::sort(names.begin(), names.end(), name_less);

	for (const std::string& name : names) {
		std::string path = directory.path + "/" + name;
		if (name.size() > kMaxNameLength) {
			fprintf(stderr, "mkyfs: %s: name of %zu bytes is longer than the "
				"%zu bytes a YFS name may have\n", path.c_str(), name.size(),
				kMaxNameLength);
			return false;
		}
		auto child = std::make_unique<SourceNode>();
		child->name = name;
		child->path = path;
		// A plain back pointer without ownership. It stays valid because nodes are held by
		// unique_ptr and do not move when a children vector grows.
		child->parent = &directory;
		bool skip;
		if (!scan_node(*child, skip))
			return false;
		if (!skip)
			directory.children.push_back(std::move(child));
	}
	return true;
}

std::unique_ptr<SourceNode>
scan_source_tree(const std::string& path, const std::string& volumeName)
{
	auto root = std::make_unique<SourceNode>();
	root->name = volumeName;
	root->path = path;
	struct stat info;
	if (stat(path.c_str(), &info) != 0) {
		fprintf(stderr, "mkyfs: %s: %s\n", path.c_str(), strerror(errno));
		return nullptr;
	}
	if (!S_ISDIR(info.st_mode)) {
		fprintf(stderr, "mkyfs: %s: not a directory\n", path.c_str());
		return nullptr;
	}
	root->mode = kModeDirectory | (info.st_mode & 07777);
	root->modifiedTime = info.st_mtime;
	if (!scan_directory(*root))
		return nullptr;
	return root;
}

}	// namespace mkyfs
