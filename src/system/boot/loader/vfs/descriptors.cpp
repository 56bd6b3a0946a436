// The descriptor table and the POSIX-like calls on descriptor numbers.
#include <boot/partitions/BlockCache.h>
#include <boot/vfs/vfs.h>

#include <errno.h>
#include <new>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "vfs_private.h"

namespace {

// Maps small integers to open nodes through a fixed table of descriptors, each holding a node, the
// cookie its Open set, a file offset and a reference count. open_node fills the lowest free slot,
// the calls after it fetch the descriptor by number and pass the request on to the node, and close
// empties the slot once the count reaches zero. read, write, writev and lseek share the stored
// offset, while the positioned calls leave it alone. transfer_result turns a negative node status
// into errno and -1.
class Descriptor {
public:
	Descriptor(Node* node, void* cookie)
		:
		fNode(node),
		fCookie(cookie),
		fOffset(0),
		fRefCount(1)
	{
	}

	ssize_t Read(void* buffer, size_t size)
	{
		ssize_t result = fNode->ReadAt(fCookie, fOffset, buffer, size);
		// Only bytes actually moved advance the offset: asking for 100 bytes at offset 50 and
		// getting 30 leaves it at 80, and an error or the end of the data leaves it unchanged.
		if (result > 0)
			fOffset += result;
		return result;
	}

	ssize_t Write(const void* buffer, size_t size)
	{
		ssize_t result = fNode->WriteAt(fCookie, fOffset, buffer, size);
		if (result > 0)
			fOffset += result;
		return result;
	}

	ssize_t ReadAt(off_t pos, void* buffer, size_t size)
		{ return fNode->ReadAt(fCookie, pos, buffer, size); }
	ssize_t WriteAt(off_t pos, const void* buffer, size_t size)
		{ return fNode->WriteAt(fCookie, pos, buffer, size); }

	void Stat(struct stat& info) { fNode->Stat(info); }

	status_t Seek(off_t pos, int whence)
	{
		off_t base;
		switch (whence) {
			case SEEK_SET:
				base = 0;
				break;
			case SEEK_CUR:
				base = fOffset;
				break;
			case SEEK_END:
			{
				struct stat info;
				// Zeroed first so that base is defined even if the node's Stat does not set a
				// size.
				info.st_size = 0;
				Stat(info);
				base = info.st_size;
				break;
			}
			default:
				return STATUS_BAD_VALUE;
		}
		off_t result;
		// From offset 10, SEEK_CUR with -4 gives 6, while -11 gives -1 and is refused with fOffset
		// untouched. Positions past the end are accepted.
		if (__builtin_add_overflow(base, pos, &result) || result < 0)
			return STATUS_BAD_VALUE;
		fOffset = result;
		return STATUS_OK;
	}

	off_t Offset() const { return fOffset; }
	Node* GetNode() const { return fNode; }

	void Acquire() { fRefCount++; }

	// Closes the node once the last reference is gone; the caller frees.
	status_t Release()
	{
		if (--fRefCount == 0)
			return fNode->Close(fCookie);
		return STATUS_OK;
	}

	bool IsUnused() const { return fRefCount <= 0; }

private:
	Node* fNode;
	void* fCookie;
	off_t fOffset;
	// Starts at 1 for the open itself; dup adds one and close takes one away.
	int32 fRefCount;
};

}	// namespace

// A null slot is free, and a descriptor number is the index into this table.
static Descriptor* sDescriptors[kMaxDescriptors];


static Descriptor*
get_descriptor(int fd)
{
	if (fd < 0 || fd >= kMaxDescriptors)
		return nullptr;
	return sDescriptors[fd];
}


// The caller keeps its own reference on node. The descriptor relies on what Open took, which for
// the default Node::Open is one reference that Close gives back.
int
open_node(Node* node, int mode)
{
	if (node == nullptr)
		return STATUS_ERROR;

	// The slot is picked before the node is opened, so a full table fails with nothing to undo.
	int fd = 0;
	while (fd < kMaxDescriptors && sDescriptors[fd] != nullptr)
		fd++;
	if (fd == kMaxDescriptors)
		return STATUS_ERROR;

	void* cookie = nullptr;
	status_t status = node->Open(&cookie, mode);
	if (status < STATUS_OK)
		return status;

	Descriptor* descriptor = new(std::nothrow) Descriptor(node, cookie);
	if (descriptor == nullptr) {
		// Open succeeded, so it has to be paired with Close here, or whatever it acquired would
		// stay held.
		node->Close(cookie);
		return STATUS_NO_MEMORY;
	}
	sDescriptors[fd] = descriptor;
	return fd;
}


// No reference is added: a caller that needs the node beyond the close of fd must acquire it
// first.
Node*
get_node_from(int fd)
{
	Descriptor* descriptor = get_descriptor(fd);
	return descriptor != nullptr ? descriptor->GetNode() : nullptr;
}


// Shared tail of the transfer calls: negative results go to errno.
static ssize_t
transfer_result(ssize_t result)
{
	if (result < 0) {
		errno = result;
		return -1;
	}
	return result;
}


static ssize_t
bad_descriptor()
{
	errno = STATUS_FILE_ERROR;
	return -1;
}


extern "C" ssize_t
read(int fd, void* buffer, size_t size)
{
	Descriptor* descriptor = get_descriptor(fd);
	if (descriptor == nullptr)
		return bad_descriptor();
	return transfer_result(descriptor->Read(buffer, size));
}


extern "C" ssize_t
read_pos(int fd, off_t pos, void* buffer, size_t size)
{
	Descriptor* descriptor = get_descriptor(fd);
	if (descriptor == nullptr)
		return bad_descriptor();
	return transfer_result(descriptor->ReadAt(pos, buffer, size));
}


extern "C" ssize_t
pread(int fd, void* buffer, size_t size, off_t pos)
{
	return read_pos(fd, pos, buffer, size);
}


extern "C" ssize_t
write(int fd, const void* buffer, size_t size)
{
	Descriptor* descriptor = get_descriptor(fd);
	if (descriptor == nullptr)
		return bad_descriptor();
	return transfer_result(descriptor->Write(buffer, size));
}


extern "C" ssize_t
write_pos(int fd, off_t pos, const void* buffer, size_t size)
{
	Descriptor* descriptor = get_descriptor(fd);
	if (descriptor == nullptr)
		return bad_descriptor();
	return transfer_result(descriptor->WriteAt(pos, buffer, size));
}


extern "C" ssize_t
pwrite(int fd, const void* buffer, size_t size, off_t pos)
{
	return write_pos(fd, pos, buffer, size);
}


extern "C" ssize_t
writev(int fd, const struct iovec* vectors, int count)
{
	if (count < 0) {
		errno = STATUS_BAD_VALUE;
		return -1;
	}
	// Nothing to write: not even the descriptor is looked at.
	if (count == 0)
		return 0;
	Descriptor* descriptor = get_descriptor(fd);
	if (descriptor == nullptr)
		return bad_descriptor();

	ssize_t total = 0;
	for (int i = 0; i < count; i++) {
		ssize_t written = descriptor->Write(vectors[i].iov_base,
			vectors[i].iov_len);
		if (written < 0) {
			errno = written;
			// Data already written wins over the error: the partial count is returned, though
			// errno is set as well.
			return total > 0 ? total : -1;
		}
		total += written;
		// A short write ends the call, since the next vector would land where the rest of this one
		// belongs. With vectors of 10 and 20 bytes, a first write of 6 returns 6.
		if ((size_t)written != vectors[i].iov_len)
			break;
	}
	return total;
}


extern "C" off_t
lseek(int fd, off_t pos, int whence)
{
	Descriptor* descriptor = get_descriptor(fd);
	if (descriptor == nullptr || descriptor->Seek(pos, whence) != STATUS_OK)
		return bad_descriptor();
	return descriptor->Offset();
}


extern "C" int
ftruncate(int /*fd*/, off_t /*size*/)
{
	dprintf("ftruncate() not implemented!\n");
	errno = STATUS_FILE_ERROR;
	return -1;
}


// No second number is handed out: the same fd comes back with one more reference, so it takes one
// more close to free the slot, and both users share one offset.
extern "C" int
dup(int fd)
{
	Descriptor* descriptor = get_descriptor(fd);
	if (descriptor == nullptr)
		return bad_descriptor();
	descriptor->Acquire();
	return fd;
}


extern "C" int
close(int fd)
{
	Descriptor* descriptor = get_descriptor(fd);
	if (descriptor == nullptr)
		return bad_descriptor();

	// Saved now because the descriptor is deleted before the pointer is needed again.
	const Node* node = descriptor->GetNode();
	status_t status = descriptor->Release();
	if (descriptor->IsUnused()) {
		// The slot is freed even when the node's Close failed. The node
		// may be gone: no cached block of it may outlive it.
		sDescriptors[fd] = nullptr;
		delete descriptor;
		block_cache_forget(node);
	}
	if (status < STATUS_OK) {
		errno = status;
		return -1;
	}
	return status;
}


extern "C" int
fstat(int fd, struct stat* info)
{
	Descriptor* descriptor = get_descriptor(fd);
	if (descriptor == nullptr)
		return bad_descriptor();
	if (info == nullptr) {
		errno = STATUS_BAD_VALUE;
		return -1;
	}
	descriptor->Stat(*info);
	return 0;
}
