/*
 * Exposes a stream as a read-only file node, and a symbolic link as a file whose target is read
 * with ReadLink while its content calls are refused.
 */
#include "File.h"

#include <sys/stat.h>

namespace YFS {

File::File(const Stream& stream)
	:
	fStream(stream)
{
}

File::~File()
{
}

ssize_t
File::ReadAt(void*, off_t pos, void* buffer, size_t bufferSize)
{
	size_t length = bufferSize;
	// length goes in as the buffer's size and comes back as the number of bytes read, which
	// becomes the result; a failure returns the status instead.
	status_t status = fStream.ReadAt(pos, (uint8*)buffer, &length);
	if (status != STATUS_OK)
		return status;
	return length;
}

ssize_t
File::WriteAt(void*, off_t, const void*, size_t)
{
	return STATUS_READ_ONLY_DEVICE;
}

status_t
File::GetName(char* nameBuffer, size_t bufferSize) const
{
	return fStream.GetName(nameBuffer, bufferSize);
}

int32
File::Type() const
{
	return S_IFREG;
}

off_t
File::Size() const
{
	return fStream.Size();
}

ino_t
File::Inode() const
{
	return fStream.InodeNumber();
}

Link::Link(const Stream& stream)
	:
	File(stream)
{
}

Link::~Link()
{
}

ssize_t
Link::ReadAt(void*, off_t, void*, size_t)
{
	return STATUS_NOT_ALLOWED;
}

ssize_t
Link::WriteAt(void*, off_t, const void*, size_t)
{
	return STATUS_NOT_ALLOWED;
}

status_t
Link::ReadLink(char* buffer, size_t bufferSize)
{
	return fStream.ReadLink(buffer, bufferSize);
}

int32
Link::Type() const
{
	return S_IFLNK;
}

}	// namespace YFS
