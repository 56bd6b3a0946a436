// The loader's virtual file system: reference-counted nodes, directories,
// the console node, the root file system and the boot volume search. The
// POSIX-like calls themselves are declared in the loader's libc headers
// (fcntl.h, unistd.h, dirent.h, sys/stat.h, sys/uio.h); host code reaches
// them through platform/host/host_vfs.h.
#ifndef BOOT_VFS_H
#define BOOT_VFS_H

#include <SupportDefs.h>
#include <support/status.h>
#include <util/DoublyLinkedList.h>

#include <sys/types.h>

struct stat;
struct stage2_args;
struct __DIR;
class BootVolume;
namespace boot {
class Partition;
}

struct file_map_run {
	int64 offset;
	int64 block;
	int64 length;
};

class Node : public DoublyLinkedListLinkImpl<Node> {
public:
	Node();
	virtual ~Node();

	virtual status_t Open(void** _cookie, int mode);
	virtual status_t Close(void* cookie);

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize) = 0;
	virtual ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t bufferSize) = 0;

	virtual status_t ReadLink(char* buffer, size_t bufferSize);
	virtual status_t GetName(char* nameBuffer, size_t bufferSize) const;
	virtual status_t GetFileMap(file_map_run* runs, int32* count);
	virtual int32 Type() const;
	virtual off_t Size() const;
	virtual ino_t Inode() const;
	// Logical block size of a block device (or partition); 512 for nodes
	// that have none of their own.
	virtual uint32 BlockSize() const;

	void Stat(struct stat& info);

	status_t Acquire();
	status_t Release();

protected:
	int32 fRefCount;
};

typedef DoublyLinkedList<Node> NodeList;

class ConsoleNode : public Node {
public:
	ConsoleNode();

	virtual ssize_t Read(void* buffer, size_t bufferSize);
	virtual ssize_t Write(const void* buffer, size_t bufferSize);

	virtual void ClearScreen() = 0;
	virtual int32 Width() = 0;
	virtual int32 Height() = 0;
	virtual void SetCursor(int32 x, int32 y) = 0;
	virtual void SetCursorVisible(bool visible) = 0;
	virtual void SetColors(int32 foreground, int32 background) = 0;
};

class Directory : public Node {
public:
	Directory();

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize);
	virtual ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t bufferSize);

	virtual int32 Type() const;

	virtual Node* Lookup(const char* name, bool traverseLinks);
	virtual Node* LookupDontTraverse(const char* name) = 0;

	virtual status_t GetNextEntry(void* cookie, char* nameBuffer,
		size_t bufferSize) = 0;
	virtual status_t GetNextNode(void* cookie, Node** _node) = 0;
	virtual status_t Rewind(void* cookie) = 0;
	virtual bool IsEmpty() = 0;

	virtual status_t CreateFile(const char* name, mode_t permissions,
		Node** _node);
};

class MemoryDisk : public Node {
public:
	MemoryDisk(const uint8* data, off_t size, const char* name);

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize);
	virtual ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t bufferSize);
	virtual status_t GetName(char* nameBuffer, size_t bufferSize) const;
	virtual off_t Size() const;

private:
	const uint8* fData;
	off_t fSize;
	char fName[64];
};


// The root of the name space: every mounted volume's root directory, plus
// named links (in practice "boot") to chosen volumes. Links are found by
// lookup but never listed.
class RootFileSystem : public Directory {
public:
	RootFileSystem();
	virtual ~RootFileSystem();

	virtual status_t Open(void** _cookie, int mode);
	virtual status_t Close(void* cookie);

	virtual Node* LookupDontTraverse(const char* name);

	virtual status_t GetNextEntry(void* cookie, char* nameBuffer,
		size_t bufferSize);
	virtual status_t GetNextNode(void* cookie, Node** _node);
	virtual status_t Rewind(void* cookie);
	virtual bool IsEmpty();

	status_t AddVolume(Directory* volume, boot::Partition* partition);
	// The name is kept, not copied.
	status_t AddLink(const char* name, Directory* target);
	status_t GetPartitionFor(Directory* volume, boot::Partition** _partition);

	struct entry : public DoublyLinkedListLinkImpl<entry> {
		const char* name;
		Directory* root;
		boot::Partition* partition;
	};
	typedef DoublyLinkedList<entry> EntryList;

private:
	EntryList fList;
	EntryList fLinks;
};

extern RootFileSystem* gRoot;

// Open slots of the descriptor table, and the depth to which chains of
// symbolic links are followed (deeper: STATUS_LINK_LIMIT).
static const int32 kMaxDescriptors = 64;
static const int32 kMaxSymbolicLinkDepth = 16;

// Descriptor-level calls. Results are descriptor numbers or status codes;
// these set no errno (except open_directory, like opendir).
int open_node(Node* node, int mode);
int open_from(Directory* directory, const char* path, int mode,
	mode_t permissions = 0);
Node* get_node_from(int fd);
Directory* directory_from(__DIR* dir);
__DIR* open_directory(Directory* base, const char* path);
// Only for loader code: host code has a different struct stat.
status_t get_stat(Directory* base, const char* path, struct stat& info);

// Calls load(directory, name, data) for every entry other than "." and ".."
// of the directory open as fd, logging the entries that fail, and closes
// fd. STATUS_ENTRY_NOT_FOUND when fd is not a directory.
typedef status_t (*directory_entry_loader)(Directory* directory,
	const char* name, void* data);
status_t load_directory_entries(int fd, directory_entry_loader load,
	void* data);

// The file system start and the boot volume search.
status_t vfs_init(stage2_args* args);
status_t get_boot_file_system(stage2_args* args, BootVolume& bootVolume);
status_t mount_file_systems(stage2_args* args);
status_t register_boot_file_system(BootVolume& bootVolume);

#endif
