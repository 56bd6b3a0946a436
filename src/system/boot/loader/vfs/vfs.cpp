// The node classes every file system, device and console builds on.
#include <boot/vfs/vfs.h>

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vfs_private.h"


// Supplies the reference counting and default behaviour of nodes. A node starts with one reference
// for its creator, the default Open and Close add and drop one, and the Release that reaches zero
// deletes the object. The base methods mostly report failure or empty values, so a subclass
// overrides what it supports. On top of this, Directory resolves names and follows links, and
// MemoryDisk gives read-only access to a block of memory.
Node::Node()
	:
	fRefCount(1)
{
}


Node::~Node()
{
}


status_t
Node::Open(void** /*_cookie*/, int /*mode*/)
{
	return Acquire();
}


status_t
Node::Close(void* /*cookie*/)
{
	return Release();
}


status_t
Node::ReadLink(char* /*buffer*/, size_t /*bufferSize*/)
{
	return STATUS_BAD_VALUE;
}


status_t
Node::GetName(char* /*nameBuffer*/, size_t /*bufferSize*/) const
{
	return STATUS_ERROR;
}


status_t
Node::GetFileMap(file_map_run* /*runs*/, int32* /*count*/)
{
	return STATUS_ERROR;
}


int32
Node::Type() const
{
	return 0;
}


off_t
Node::Size() const
{
	return 0;
}


ino_t
Node::Inode() const
{
	return 0;
}


uint32
Node::BlockSize() const
{
	return 512;
}


// Fills these three fields only; the rest of info stays as the caller left it.
void
Node::Stat(struct stat& info)
{
	info.st_mode = Type();
	info.st_size = Size();
	info.st_ino = Inode();
}


status_t
Node::Acquire()
{
	fRefCount++;
	return STATUS_OK;
}


// Returns 1 if this call deleted the node, which must then not be touched, and 0 otherwise. The
// default Close passes this on, so a positive result is not an error.
status_t
Node::Release()
{
	if (--fRefCount == 0) {
		delete this;
		return 1;
	}
	return 0;
}


//	#pragma mark - ConsoleNode


ConsoleNode::ConsoleNode()
{
}


ssize_t
ConsoleNode::Read(void* buffer, size_t bufferSize)
{
	// Position -1 and a null cookie are what a console's ReadAt gets here, so it must not depend
	// on either.
	return ReadAt(nullptr, -1, buffer, bufferSize);
}


ssize_t
ConsoleNode::Write(const void* buffer, size_t bufferSize)
{
	return WriteAt(nullptr, -1, buffer, bufferSize);
}


//	#pragma mark - Directory


Directory::Directory()
{
}


ssize_t
Directory::ReadAt(void*, off_t, void*, size_t)
{
	return STATUS_ERROR;
}


ssize_t
Directory::WriteAt(void*, off_t, const void*, size_t)
{
	return STATUS_ERROR;
}


int32
Directory::Type() const
{
	return S_IFDIR;
}


Node*
Directory::Lookup(const char* name, bool traverseLinks)
{
	Node* node = LookupDontTraverse(name);
	if (node == nullptr || !traverseLinks
		|| (node->Type() & S_IFMT) != S_IFLNK)
		return node;

	// The link's reference is consumed by follow_link and must not be released here as well.
	return follow_link(this, node);
}


status_t
Directory::CreateFile(const char*, mode_t, Node**)
{
	return STATUS_READ_ONLY_DEVICE;
}


//	#pragma mark - MemoryDisk


MemoryDisk::MemoryDisk(const uint8* data, off_t size, const char* name)
	:
	fData(data),
	fSize(size)
{
	// Only the name is copied, cut to fit; the data stays in the caller's memory, which must
	// outlive the disk.
	strlcpy(fName, name != nullptr ? name : "", sizeof(fName));
}


ssize_t
MemoryDisk::ReadAt(void*, off_t pos, void* buffer, size_t bufferSize)
{
	if (pos < 0)
		return STATUS_BAD_VALUE;
	// Reading at or past the end yields 0 bytes, which also keeps the subtraction below positive.
	if (pos >= fSize)
		return 0;

	// With a size of 1000, position 900 and a buffer of 512, 100 bytes are copied. Comparing as
	// 64-bit values keeps a large remainder from being cut where size_t is narrower.
	size_t length = min_c((uint64)bufferSize, (uint64)(fSize - pos));
	memcpy(buffer, fData + pos, length);
	return length;
}


ssize_t
MemoryDisk::WriteAt(void*, off_t, const void*, size_t)
{
	return STATUS_NOT_ALLOWED;
}


status_t
MemoryDisk::GetName(char* nameBuffer, size_t bufferSize) const
{
	if (nameBuffer == nullptr)
		return STATUS_BAD_VALUE;
	strlcpy(nameBuffer, fName, bufferSize);
	return STATUS_OK;
}


off_t
MemoryDisk::Size() const
{
	return fSize;
}
