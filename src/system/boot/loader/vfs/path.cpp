// Path resolution, symbolic links and opening by path.
#include <boot/vfs/vfs.h>

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vfs_private.h"

// Turns paths into nodes and descriptors. open_from strips a leading slash, copies the path and
// has get_node_for_path walk it component by component through Directory::Lookup. A link met on
// the way goes to follow_link, which calls open_from again on the link's target, so the two
// recurse into each other. sLinkDepth counts the nesting, and nodes are handed on with a reference
// that the receiver must release.
static const size_t kPathBufferSize = 1024;

// Links being followed right now (each one recurses through open_from),
// and whether the current resolution ran into the depth limit.
static int32 sLinkDepth;
// follow_link can only return null, which alone would look like a missing entry and let O_CREAT
// create a file there.
static bool sLinkLimitReached;


static status_t
missing_component_status()
{
	return sLinkLimitReached ? STATUS_LINK_LIMIT : STATUS_ENTRY_NOT_FOUND;
}


status_t
get_node_for_path(Directory* directory, char* path, Node** _node)
{
	// Cleared at the outermost level only: a nested resolution must not erase what its callers are
	// about to read.
	if (sLinkDepth == 0)
		sLinkLimitReached = false;
	if (path[0] == '\0')
		return STATUS_ENTRY_NOT_FOUND;

	// Pairs with the Release in the loop, which in later rounds drops the reference that Lookup
	// returned. The caller's own reference stays untouched.
	directory->Acquire();
	while (true) {
		// A component is never empty: the separator is searched from its
		// second character on. Runs of '/' count as one.
		char* rest = strchr(path + 1, '/');
		// For "a//b/" the first round looks up "a" with "b/" left over, the second looks up "b"
		// with nothing left, so a trailing slash is accepted.
		if (rest != nullptr) {
			*rest++ = '\0';
			while (*rest == '/')
				rest++;
		} else
			rest = path + strlen(path);

		// Links are followed for the last component too, so the result is the target and not the
		// link.
		Node* node = directory->Lookup(path, true);
		directory->Release();
		if (node == nullptr)
			return missing_component_status();

		if ((node->Type() & S_IFMT) != S_IFDIR) {
			if (rest[0] == '\0') {
				*_node = node;
				return STATUS_OK;
			}
			// More path follows something that is not a directory, as in "file/x".
			node->Release();
			return STATUS_NOT_ALLOWED;
		}
		if (rest[0] == '\0') {
			*_node = node;
			return STATUS_OK;
		}

		directory = static_cast<Directory*>(node);
		path = rest;
	}
}


status_t
resolve_path(Directory* directory, const char* path, Node** _node)
{
	if (directory == nullptr || path == nullptr)
		return STATUS_BAD_VALUE;
	char* copy = strdup(path);
	if (copy == nullptr)
		return STATUS_NO_MEMORY;
	status_t status = get_node_for_path(directory, copy, _node);
	free(copy);
	return status;
}


Node*
follow_link(Directory* directory, Node* link)
{
	if (sLinkDepth == 0)
		sLinkLimitReached = false;
	if (sLinkDepth >= kMaxSymbolicLinkDepth) {
		link->Release();
		sLinkLimitReached = true;
		return nullptr;
	}

	char* target = (char*)malloc(kPathBufferSize);
	if (target == nullptr) {
		link->Release();
		return nullptr;
	}
	status_t status = link->ReadLink(target, kPathBufferSize);
	link->Release();
	if (status != STATUS_OK) {
		free(target);
		return nullptr;
	}
	// Guarantees a terminated string even if ReadLink filled the whole buffer.
	target[kPathBufferSize - 1] = '\0';

	// Relative targets start at the link's directory, absolute ones at gRoot.
	sLinkDepth++;
	int fd = open_from(directory, target, O_RDONLY, 0);
	sLinkDepth--;
	free(target);
	if (fd < 0)
		return nullptr;

	Node* node = get_node_from(fd);
	// Must come before close, which may drop the last other reference to the node.
	node->Acquire();
	close(fd);
	return node;
}


// Creates path (which does not exist yet) in its parent directory.
static int
create_file(Directory* directory, char* path, int mode, mode_t permissions)
{
	Directory* parent;
	const char* name;
	// For "a/b/new" the parent is "a/b" and the name "new". Only the last component is created; a
	// missing parent is an error.
	char* slash = strrchr(path, '/');
	if (slash == nullptr) {
		parent = directory;
		parent->Acquire();
		name = path;
	} else {
		if (slash[1] == '\0')
			return STATUS_ENTRY_NOT_FOUND;
		*slash = '\0';
		name = slash + 1;
		Node* node;
		if (get_node_for_path(directory, path, &node) != STATUS_OK)
			return STATUS_ENTRY_NOT_FOUND;
		if (node->Type() != S_IFDIR) {
			node->Release();
			return STATUS_NOT_A_DIRECTORY;
		}
		parent = static_cast<Directory*>(node);
	}

	Node* node;
	status_t status = parent->CreateFile(name, permissions, &node);
	parent->Release();
	if (status != STATUS_OK)
		return status;

	int fd = open_node(node, mode);
	// The descriptor holds its own reference through Open, so the one from CreateFile goes back
	// whether or not opening worked.
	node->Release();
	return fd;
}


int
open_from(Directory* directory, const char* path, int mode,
	mode_t permissions)
{
	if (path == nullptr)
		return STATUS_BAD_VALUE;
	if (path[0] == '/') {
		path++;
		directory = gRoot;
	}
	if (directory == nullptr)
		return STATUS_ENTRY_NOT_FOUND;

	// The limit includes the terminating zero: 1023 characters fit, 1024 are refused.
	size_t length = strnlen(path, kPathBufferSize);
	if (length >= kPathBufferSize)
		return STATUS_NAME_TOO_LONG;
	char* buffer = (char*)malloc(kPathBufferSize);
	if (buffer == nullptr)
		return STATUS_NO_MEMORY;
	memcpy(buffer, path, length + 1);

	Node* node;
	status_t status = get_node_for_path(directory, buffer, &node);
	int result;
	if (status == STATUS_OK) {
		if ((mode & O_EXCL) != 0) {
			node->Release();
			result = STATUS_FILE_EXISTS;
		} else {
			result = open_node(node, mode);
			node->Release();
		}
	} else if (status != STATUS_ENTRY_NOT_FOUND || (mode & O_CREAT) == 0) {
		// Creation is tried only for a missing entry with O_CREAT; a link limit or a file in the
		// middle of the path is returned as it is.
		result = status;
	} else {
		// The resolution cut the buffer up.
		memcpy(buffer, path, length + 1);
		result = create_file(directory, buffer, mode, permissions);
	}

	free(buffer);
	return result;
}


extern "C" int
open(const char* path, int mode, ...)
{
	mode_t permissions = 0;
	// Callers pass the third argument only with O_CREAT, so it must not be read otherwise.
	if ((mode & O_CREAT) != 0) {
		va_list args;
		va_start(args, mode);
		permissions = va_arg(args, int);
		va_end(args);
	}

	int fd = open_from(gRoot, path, mode, permissions);
	if (fd < 0) {
		errno = fd;
		return -1;
	}
	return fd;
}


status_t
get_stat(Directory* base, const char* path, struct stat& info)
{
	Node* node;
	status_t status = resolve_path(base, path, &node);
	if (status != STATUS_OK)
		return status;
	node->Stat(info);
	node->Release();
	return STATUS_OK;
}
