/*
 * Reads and writes a caller's buffer that cannot grow. fBufferSize is the fixed limit for writes,
 * while fLength is the current end for reads and can be moved by SetSize or a write.
 */
#include "io/YMemoryIO.h"

#include <string.h>

#include "io/seek_position.h"


YMemoryIO::YMemoryIO(void* buffer, size_t length)
	:
	fReadOnly(false),
	fBuffer((uint8*)buffer),
	fLength(length),
	fBufferSize(length),
	fPosition(0)
{
}


YMemoryIO::YMemoryIO(const void* buffer, size_t length)
	:
	fReadOnly(true),
	fBuffer((uint8*)const_cast<void*>(buffer)),
	fLength(length),
	fBufferSize(length),
	fPosition(0)
{
}


YMemoryIO::~YMemoryIO()
{
}


ssize_t
YMemoryIO::ReadAt(off_t position, void* buffer, size_t size)
{
	if (buffer == nullptr || position < 0)
		return STATUS_BAD_VALUE;
	if ((uint64)position >= fLength)
		return 0;
	size_t count = min_c(size, fLength - (size_t)position);
	memcpy(buffer, fBuffer + position, count);
	return (ssize_t)count;
}


ssize_t
YMemoryIO::WriteAt(off_t position, const void* buffer, size_t size)
{
	if (fReadOnly)
		return STATUS_NOT_ALLOWED;
	if (buffer == nullptr || position < 0)
		return STATUS_BAD_VALUE;
	// Returning 0 at the end of the buffer lets WriteExactly stop with STATUS_PARTIAL_WRITE.
	// Writing 30 bytes at 80 into a buffer of 100 stores 20, then the next step gets 0.
	if ((uint64)position >= fBufferSize)
		return 0;
	size_t count = min_c(size, fBufferSize - (size_t)position);
	memcpy(fBuffer + position, buffer, count);
	// A write inside the current length must not shorten it.
	fLength = max_c(fLength, (size_t)position + count);
	return (ssize_t)count;
}


off_t
YMemoryIO::Seek(off_t position, uint32 seekMode)
{
	fPosition = seek_position(fPosition, fLength, position, seekMode);
	return fPosition;
}


off_t
YMemoryIO::Position() const
{
	return fPosition;
}


status_t
YMemoryIO::SetSize(off_t size)
{
	if (fReadOnly)
		return STATUS_NOT_ALLOWED;
	if (size < 0 || (uint64)size > fBufferSize)
		return STATUS_ERROR;
	fLength = (size_t)size;
	return STATUS_OK;
}
