/*
 * Turns loader paths into nodes, directory walks and file reads, and gives volumes that share a
 * name a path each. Lookups, walks and reads by path go through resolve_volume_name() first, which
 * swaps the root for a volume's root when the path starts with a shown name that is not the
 * volume's own. It searches sVolumes, so set_volume_names() has to run before such paths can
 * resolve. Nodes returned to the caller carry a reference that the caller must release, while
 * nodes passed to a visitor are released after the visit.
 */
#include "entries.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "Progress.h"
#include "host_vfs.h"

// The volumes as bootfs names them; those that share a name are told apart
// by their partition.
static std::vector<VolumeName> sVolumes;

// Bounds for what a broken file system may claim.
static const size_t kMaxEntriesPerDirectory = 1 << 20;
static const size_t kReadChunkSize = 64 * 1024;
static const size_t kLinkBufferSize = 1024;


const char*
entry_type_name(int32_t mode)
{
	// Only the type bits are compared, so permission bits in the mode do not matter.
	switch (mode & kQueltTypeMask) {
		case kQueltTypeFile:
			return "file";
		case kQueltTypeDirectory:
			return "dir";
		case kQueltTypeLink:
			return "symlink";
		default:
			return "other";
	}
}


bool
is_directory(int32_t mode)
{
	return (mode & kQueltTypeMask) == kQueltTypeDirectory;
}


bool
is_link(int32_t mode)
{
	return (mode & kQueltTypeMask) == kQueltTypeLink;
}


bool
is_file(int32_t mode)
{
	return (mode & kQueltTypeMask) == kQueltTypeFile;
}


// "///a/b" gives "a/b" and "/" gives "". For "a/b" the result is false and `relative` keeps its
// old value.
bool
relative_loader_path(const std::string& path, std::string& relative)
{
	if (path.empty() || path[0] != '/')
		return false;
	size_t start = path.find_first_not_of('/');
	relative = start == std::string::npos ? "" : path.substr(start);
	return true;
}


std::string
last_component(const std::string& relative)
{
	// For "a/b//" the end is the "b" at index 2 and the slash before it is at 1, so "b" is
	// returned. A path of slashes alone has no component and gives "".
	size_t end = relative.find_last_not_of('/');
	if (end == std::string::npos)
		return "";
	size_t slash = relative.rfind('/', end);
	size_t start = slash == std::string::npos ? 0 : slash + 1;
	return relative.substr(start, end + 1 - start);
}


void
set_volume_names(const std::vector<VolumeName>& volumes)
{
	sVolumes = volumes;
}


const std::vector<VolumeName>&
volume_names()
{
	return sVolumes;
}


// Shown names are tried first; any other name is left to the root's own lookup.
Node*
volume_root(const std::string& shownName)
{
	for (const VolumeName& volume : sVolumes) {
		if (volume.shownName == shownName) {
			// The list holds no reference for the caller, so one is taken here, as the lookup
			// below does for its result.
			volume.root->Acquire();
			return volume.root;
		}
	}
	return gRoot->Lookup(shownName.c_str(), false);
}


void
resolve_volume_name(Directory*& base, std::string& relative)
{
	// Only paths that start at the root begin with a volume name; below any other base the first
	// component is an ordinary entry.
	if (base != gRoot)
		return;
	size_t start = relative.find_first_not_of('/');
	if (start == std::string::npos)
		return;
	// Without a further slash find() gives npos, and substr() cuts the oversized count at the end
	// of the string.
	std::string first = relative.substr(start, relative.find('/', start)
		- start);
	for (const VolumeName& volume : sVolumes) {
		// A volume shown under its own name needs no rewrite, since the root finds that name
		// itself.
		if (volume.shownName != first || volume.shownName == volume.name)
			continue;
		// No reference is taken for the new base; it stays valid because the root file system
		// holds one. For "Data@2//etc/x" the first component ends at 6 and the rest starts at 8,
		// which leaves "etc/x".
		base = volume.root;
		size_t rest = relative.find_first_not_of('/', start + first.size());
		relative = rest == std::string::npos ? "" : relative.substr(rest);
		return;
	}
}


// The directory at a relative path below base (base itself for ""),
// referenced.
static status_t
lookup_directory(Directory* base, const std::string& relative,
	Directory** _directory)
{
	if (relative.empty()) {
		base->Acquire();
		*_directory = base;
		return STATUS_OK;
	}
	__DIR* stream = open_directory(base, relative.c_str());
	if (stream == nullptr)
		return quelt_errno != 0 ? quelt_errno : STATUS_NOT_A_DIRECTORY;
	Directory* directory = directory_from(stream);
	// Our reference is taken before the close, because the stream may hold the one that keeps the
	// directory alive.
	directory->Acquire();
	quelt_closedir(stream);
	*_directory = directory;
	return STATUS_OK;
}


status_t
lookup_entry(const std::string& path, Node** _node)
{
	Directory* base = gRoot;
	std::string relative = path;
	resolve_volume_name(base, relative);
	// Nothing is left to look up: the path names the root or a volume's root itself.
	if (relative.empty()) {
		base->Acquire();
		*_node = base;
		return STATUS_OK;
	}

	if (relative.back() == '/') {
		// The final link is followed, as the loader's open does.
		int fd = open_from(base, relative.c_str(), kQueltOpenReadOnly);
		// A negative descriptor is the error status itself.
		if (fd < 0)
			return fd;
		Node* node = get_node_from(fd);
		// As in lookup_directory(), the node needs its own reference before the descriptor goes.
		node->Acquire();
		quelt_close(fd);
		*_node = node;
		return STATUS_OK;
	}

	// "a/b/c" splits into the parent "a/b" and the name "c". Asking the parent for the bare name
	// is what leaves a final link unfollowed.
	size_t slash = relative.rfind('/');
	std::string parentPath = slash == std::string::npos
		? "" : relative.substr(0, slash);
	std::string name = slash == std::string::npos
		? relative : relative.substr(slash + 1);

	Directory* parent;
	status_t status = lookup_directory(base, parentPath, &parent);
	if (status != STATUS_OK)
		return status;
	Node* node = parent->Lookup(name.c_str(), false);
	// The node found has its own reference, so the parent can go before the result is checked.
	parent->Release();
	if (node == nullptr)
		return STATUS_ENTRY_NOT_FOUND;
	*_node = node;
	return STATUS_OK;
}


// Fills in what the node interface offers; the modification time and `detailed` keep their
// defaults until add_file_system_details() sets them.
EntryInfo
describe_entry(Node* node, const std::string& name)
{
	EntryInfo info;
	info.name = name;
	info.mode = node->Type();
	info.size = node->Size();
	info.inode = node->Inode();
	if (is_link(info.mode)) {
		char buffer[kLinkBufferSize];
		if (node->ReadLink(buffer, sizeof(buffer)) == STATUS_OK) {
			// Ends the string even if the target fills the whole buffer, so at most 1023 bytes are
			// kept.
			buffer[sizeof(buffer) - 1] = '\0';
			info.target = buffer;
		} else
			info.targetReadable = false;
	}
	return info;
}


// The entries of a directory, visited through its directory cookie.
static status_t
for_each_child(Directory* directory, const EntryVisitor& visit)
{
	void* cookie;
	status_t status = directory->Open(&cookie, kQueltOpenReadOnly);
	if (status != STATUS_OK)
		return status;

	char name[256];
	// The bound of 1048576 steps ends the walk even when a damaged directory never reports its
	// end. "." and ".." count as steps too.
	for (size_t count = 0; count < kMaxEntriesPerDirectory; count++) {
		if (directory->GetNextEntry(cookie, name, sizeof(name)) != STATUS_OK)
			break;
		name[sizeof(name) - 1] = '\0';
		if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
			continue;
		Node* node = directory->Lookup(name, false);
		// The lookup can fail, so visitors must cope with a null node.
		bool goOn = visit(directory, name, node);
		if (node != nullptr)
			node->Release();
		if (!goOn)
			break;
	}
	directory->Close(cookie);
	return STATUS_OK;
}


// The root's volumes under the names bootfs shows for them.
static status_t
for_each_volume(const EntryVisitor& visit)
{
	// Before any names are set, the root is walked like a plain directory.
	if (sVolumes.empty())
		return for_each_child(gRoot, visit);
	for (const VolumeName& volume : sVolumes) {
		// Keeps the volume's root alive for as long as the visitor runs.
		volume.root->Acquire();
		bool goOn = visit(gRoot, volume.shownName, volume.root);
		volume.root->Release();
		if (!goOn)
			break;
	}
	return STATUS_OK;
}


status_t
for_each_entry(Directory* base, const std::string& path,
	const EntryVisitor& visit)
{
	if (base == nullptr)
		return for_each_volume(visit);
	// Works on a copy, because resolve_volume_name() changes the string it is given.
	std::string name = path;
	resolve_volume_name(base, name);
	// With no path left, the base itself is the directory, and it is walked through its cookie
	// instead of being opened by path.
	if (name.empty())
		return for_each_child(base, visit);

	__DIR* stream = open_directory(base, name.c_str());
	if (stream == nullptr)
		return quelt_errno != 0 ? quelt_errno : STATUS_NOT_A_DIRECTORY;
	Directory* directory = directory_from(stream);

	for (size_t count = 0; count < kMaxEntriesPerDirectory; count++) {
		quelt_dirent* entry = quelt_readdir(stream);
		if (entry == nullptr)
			break;
		std::string entryName = entry->d_name;
		if (entryName == "." || entryName == "..")
			continue;
		Node* node = entryName.find('/') == std::string::npos
			? directory->Lookup(entryName.c_str(), false) : nullptr;
		bool goOn = visit(directory, entryName, node);
		if (node != nullptr)
			node->Release();
		if (!goOn)
			break;
	}
	// The directory is borrowed from the stream, so the stream is closed only after the last
	// visit.
	quelt_closedir(stream);
	return STATUS_OK;
}


// Every read of file data counts: cat, tree --hash and cp show how far
// they got when they run long.
static Progress&
read_progress()
{
	// Built on first use and shared by all reads, so the count runs on from one file to the next.
	static Progress sProgress("bootfs", "read");
	return sProgress;
}


void
finish_read_progress()
{
	read_progress().Finish();
}


// Reads this large let the loader read whole runs at once, and each goes
// to the output in one write, like dd bs=1M.
static const size_t kDescriptorChunkSize = 1 << 20;


// write() may take less than it was given: if 600 of 1000 bytes go out, the next round writes 400
// from offset 600. An interrupted call is repeated; any other error returns false.
static bool
write_all(int fd, const char* data, size_t size)
{
	while (size > 0) {
		ssize_t written = write(fd, data, size);
		if (written < 0) {
			if (errno == EINTR)
				continue;
			return false;
		}
		data += written;
		size -= written;
	}
	return true;
}


// Reads the file in chunks into a page-aligned buffer (the kernel copies
// into such buffers fastest) and hands each to `consume`, which returns
// false to stop; false on a read error (status in *_status) or a stop.
static bool
read_chunks(Directory* base, const std::string& path, size_t chunkSize,
	const std::function<bool(const char* data, size_t size)>& consume,
	status_t* _status)
{
	// `base` is this function's own copy, so resolving the name does not change the caller's
	// pointer.
	std::string relative = path;
	resolve_volume_name(base, relative);
	int fd = open_from(base, relative.c_str(), kQueltOpenReadOnly);
	if (fd < 0) {
		*_status = fd;
		return false;
	}
	// aligned_alloc() wants a size that is a multiple of the alignment; both chunk sizes used here
	// are, with 16 and 256 pages of 4096 bytes.
	char* buffer = (char*)aligned_alloc(4096, chunkSize);
	if (buffer == nullptr) {
		quelt_close(fd);
		*_status = STATUS_NO_MEMORY;
		return false;
	}
	bool ok = true;
	while (true) {
		ssize_t bytesRead = quelt_read(fd, buffer, chunkSize);
		if (bytesRead < 0) {
			*_status = quelt_errno;
			ok = false;
			break;
		}
		// Only a read of 0 bytes means the end; a short read is handed on and the loop continues.
		if (bytesRead == 0)
			break;
		read_progress().Advance(bytesRead);
		// A stop leaves *_status untouched, so the caller needs a sign of its own to tell it from
		// a read error.
		if (!consume(buffer, bytesRead)) {
			ok = false;
			break;
		}
	}
	free(buffer);
	quelt_close(fd);
	return ok;
}


// *_writeFailed is only ever set to true here, so the caller must clear it first.
bool
read_file_to_descriptor(Directory* base, const std::string& path, int outFD,
	status_t* _status, bool* _writeFailed)
{
	return read_chunks(base, path, kDescriptorChunkSize,
		[&](const char* data, size_t size) {
			if (write_all(outFD, data, size))
				return true;
			*_writeFailed = true;
			return false;
		}, _status);
}


// The consumer cannot stop the read, so false always comes with a status in *_status.
bool
read_file(Directory* base, const std::string& path,
	const std::function<void(const void* data, size_t size)>& consume,
	status_t* _status)
{
	return read_chunks(base, path, kReadChunkSize,
		[&](const char* data, size_t size) {
			consume(data, size);
			return true;
		}, _status);
}
