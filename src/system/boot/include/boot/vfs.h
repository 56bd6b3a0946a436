// The loader's virtual file system: reference-counted nodes, directories and
// the console node. The descriptor table and the POSIX-like calls are
// declared in the loader's libc headers (fcntl.h, unistd.h, dirent.h).
#ifndef BOOT_VFS_H
#define BOOT_VFS_H

#include <SupportDefs.h>
#include <support/status.h>
#include <util/DoublyLinkedList.h>

#include <sys/types.h>

// Gives files, directories, consoles and in-memory disks one interface with positioned reads and
// writes. Open() hands out a cookie that the later calls take back, so per-open state can stay out
// of the node. Concrete classes fill in the pure virtual calls; the other virtuals have a base
// version to fall back on.
struct stat;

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

	void Stat(struct stat& info);

	// Changes fRefCount; an Acquire() is balanced by one Release().
	status_t Acquire();
	status_t Release();

protected:
	int32 fRefCount;
};

typedef DoublyLinkedList<Node> NodeList;

class ConsoleNode : public Node {
public:
	ConsoleNode();

	// These take neither cookie nor position. ReadAt() and WriteAt() stay pure here, so a concrete
	// console must define both besides the screen calls.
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

	// traverseLinks selects whether a link is followed; a directory class itself must supply only
	// the plain LookupDontTraverse().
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
	// The class declares no destructor, so the buffer behind fData is not freed along with the
	// disk.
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
	// Holds at most 63 characters and the NUL.
	char fName[64];
};

#endif
