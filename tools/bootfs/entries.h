// The loader's name space as the commands walk it: paths resolved and
// directories read by the loader's own calls, links never followed unless
// asked for.
#ifndef BOOTFS_ENTRIES_H
#define BOOTFS_ENTRIES_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include <boot/vfs/vfs.h>

struct EntryInfo {
	std::string name;		// raw bytes as on disk
	int32_t mode = 0;		// the loader's type bits
	int64_t size = 0;
	uint64_t inode = 0;
	std::string target;		// of a symbolic link
	bool targetReadable = true;
	int64_t modifiedTime = 0;	// seconds since 1970 (UTC); 0: not kept
	bool detailed = false;		// mode bits and time come from the volume
};

// "file", "dir", "symlink" or "other" for the loader's type bits.
const char* entry_type_name(int32_t mode);
bool is_directory(int32_t mode);
bool is_link(int32_t mode);
bool is_file(int32_t mode);

// A loader path (it must begin with '/') without its leading slashes;
// empty for the root. False for a path that is not absolute.
bool relative_loader_path(const std::string& path, std::string& relative);

// The last component of a relative path (trailing slashes ignored).
std::string last_component(const std::string& relative);

// The volumes in the order of the root, with the names bootfs shows: the
// volume's own name, or "NAME@ID" (ID the partition's, see Session.h) for
// each of several volumes that share a name. "/NAME" stays the loader's
// choice among them.
struct VolumeName {
	std::string name;		// as the volume tells it
	std::string shownName;
	Directory* root;		// referenced by the root file system
};
void set_volume_names(const std::vector<VolumeName>& volumes);
const std::vector<VolumeName>& volume_names();

// Makes a path relative to the root that begins with a shown "NAME@ID"
// relative to that volume's root instead (base then is that root).
void resolve_volume_name(Directory*& base, std::string& relative);

// The root of the volume shown under that name, referenced; null if none.
Node* volume_root(const std::string& shownName);

// The node at the path, with a reference for the caller. The final
// component is not followed when it is a link, unless the path ends in '/'.
status_t lookup_entry(const std::string& relative, Node** _node);

EntryInfo describe_entry(Node* node, const std::string& name);

// Calls `visit` for every entry of the directory `name` below `base` (the
// root's volumes for a null base), "." and ".." left out, with the
// directory itself (referenced while visit runs) and the entry's node
// (not followed; the reference is released after visit). Names that hold
// a '/' cannot be looked up by path and come with a null node. Returns the
// status of opening the directory.
typedef std::function<bool(Directory* directory, const std::string& name,
	Node* node)> EntryVisitor;
status_t for_each_entry(Directory* base, const std::string& name,
	const EntryVisitor& visit);

// Clears the progress line of long reads from the terminal, if shown.
void finish_read_progress();

// Reads a file through a loader descriptor in pieces; false on a read
// error (status in *_status).
// The file's bytes straight to the descriptor outFD in large reads and
// writes; false with the loader's status in *_status, or with
// *_writeFailed and errno set when writing failed.
bool read_file_to_descriptor(Directory* base, const std::string& path,
	int outFD, status_t* _status, bool* _writeFailed);
bool read_file(Directory* base, const std::string& path,
	const std::function<void(const void* data, size_t size)>& consume,
	status_t* _status);

#endif
