/*
 * Serves reads from a borrowed memory block, by copying into a buffer or by writing to a stream.
 * Both paths check the range first.
 */
#include "heap/YBufferDataReader.h"

#include <string.h>

#include "io/YDataIO.h"


YBufferDataReader::YBufferDataReader(const void* data, size_t size)
	:
	fData(data),
	fSize(size)
{
}


YBufferDataReader::~YBufferDataReader()
{
}


void
YBufferDataReader::SetTo(const void* data, size_t size)
{
	fData = data;
	fSize = size;
}


status_t
YBufferDataReader::_CheckRange(off_t offset, size_t size) const
{
	if (offset < 0)
		return STATUS_BAD_VALUE;
	// Testing size first keeps fSize - size from wrapping. With fSize 10 and size 4, offset 6
	// passes and 7 is refused.
	if (size > fSize || (uint64)offset > fSize - size)
		return STATUS_ERROR;
	return STATUS_OK;
}


status_t
YBufferDataReader::ReadData(off_t offset, void* buffer, size_t size)
{
	// An empty read succeeds at whatever offset, as it returns before the range check.
	if (size == 0)
		return STATUS_OK;
	status_t status = _CheckRange(offset, size);
	if (status != STATUS_OK)
		return status;
	memcpy(buffer, (const uint8*)fData + offset, size);
	return STATUS_OK;
}


status_t
YBufferDataReader::ReadDataToOutput(off_t offset, size_t size,
	YDataIO* output)
{
	if (size == 0)
		return STATUS_OK;
	status_t status = _CheckRange(offset, size);
	if (status != STATUS_OK)
		return status;
	return output->WriteExactly((const uint8*)fData + offset, size);
}
