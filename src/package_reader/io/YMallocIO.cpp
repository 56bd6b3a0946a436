/*
 * Keeps a stream in a growing allocation. fLength counts the bytes in use and fMallocSize those
 * allocated, so fLength stays at or below fMallocSize. Writes past the allocation grow it through
 * SetSize, and reads stop at fLength. Growing may move the data, so a pointer from Buffer() must
 * be fetched again afterwards.
 */
#include "io/YMallocIO.h"

#include <stdlib.h>
#include <string.h>

#include "io/seek_position.h"

static const size_t kDefaultBlockSize = 256;


YMallocIO::YMallocIO()
	:
	fBlockSize(kDefaultBlockSize),
	fMallocSize(0),
	fLength(0),
	fData(nullptr),
	fPosition(0)
{
}


YMallocIO::~YMallocIO()
{
	free(fData);
}


ssize_t
YMallocIO::ReadAt(off_t position, void* buffer, size_t size)
{
	if (buffer == nullptr || position < 0)
		return STATUS_BAD_VALUE;
	if ((uint64)position >= fLength)
		return 0;
	size_t count = min_c(size, fLength - (size_t)position);
	memcpy(buffer, fData + position, count);
	return (ssize_t)count;
}


ssize_t
YMallocIO::WriteAt(off_t position, const void* buffer, size_t size)
{
	if (buffer == nullptr || position < 0)
		return STATUS_BAD_VALUE;
	// The end must stay representable as a position.
	uint64 end = (uint64)position + size;
	// The first test catches a sum that wrapped around 64 bits.
	if (end < (uint64)position || end > (uint64)INT64_MAX)
		return STATUS_BAD_VALUE;
	if (end > fMallocSize) {
		status_t status = SetSize((off_t)end);
		if (status != STATUS_OK)
			return status;
	}
	memcpy(fData + position, buffer, size);
	// Needed when the write fitted the allocation, as SetSize was then not called to move the
	// length.
	if (end > fLength)
		fLength = (size_t)end;
	return (ssize_t)size;
}


off_t
YMallocIO::Seek(off_t position, uint32 seekMode)
{
	fPosition = seek_position(fPosition, fLength, position, seekMode);
	return fPosition;
}


off_t
YMallocIO::Position() const
{
	return fPosition;
}


status_t
YMallocIO::SetSize(off_t size)
{
	if (size < 0)
		return STATUS_BAD_VALUE;
	if (size == 0) {
		free(fData);
		fData = nullptr;
		fMallocSize = 0;
		fLength = 0;
		return STATUS_OK;
	}
	if ((uint64)size == fMallocSize) {
		fLength = (size_t)size;
		return STATUS_OK;
	}

	// Rounds up to whole blocks: size 300 with blocks of 256 gives 555 / 256 * 256 = 512.
	uint64 rounded = ((uint64)size + fBlockSize - 1) / fBlockSize * fBlockSize;
	if (rounded < (uint64)size)
		return STATUS_NO_MEMORY;
	// The result goes to a local first, because a failed realloc leaves the old block allocated
	// and fData must still point to it.
	uint8* data = (uint8*)realloc(fData, (size_t)rounded);
	if (data == nullptr)
		return STATUS_NO_MEMORY;
	// realloc leaves added bytes undefined, so they are cleared here.
	if (rounded > fMallocSize)
		memset(data + fMallocSize, 0, (size_t)(rounded - fMallocSize));
	fData = data;
	fMallocSize = (size_t)rounded;
	fLength = (size_t)size;
	return STATUS_OK;
}


void
YMallocIO::SetBlockSize(size_t blockSize)
{
	fBlockSize = blockSize == 0 ? 1 : blockSize;
}
