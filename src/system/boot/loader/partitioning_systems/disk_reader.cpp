/*
 * Reads byte ranges through a descriptor, turns short reads into errors and converts block numbers
 * to byte offsets without wrapping.
 */
#include "disk_reader.h"

#include <errno.h>
#include <stdint.h>
#include <unistd.h>


ssize_t
DescriptorReader::ReadAt(off_t pos, void* buffer, size_t size)
{
	ssize_t bytesRead = read_pos(fFD, pos, buffer, size);
	if (bytesRead < 0)
		return errno < 0 ? errno : STATUS_IO_ERROR;
	return bytesRead;
}


status_t
read_fully(DiskReader& reader, off_t pos, void* buffer, size_t size)
{
	ssize_t bytesRead = reader.ReadAt(pos, buffer, size);
	if (bytesRead < 0)
		return (status_t)bytesRead;
	if ((size_t)bytesRead != size)
		return STATUS_IO_ERROR;
	return STATUS_OK;
}


bool
block_offset(uint64 block, uint32 blockSize, off_t* _offset)
{
	uint64 offset;
	// 2^54 blocks of 512 bytes make 2^63, which fits in uint64 but not in off_t, hence the second
	// test.
	if (__builtin_mul_overflow(block, (uint64)blockSize, &offset)
		|| offset > (uint64)INT64_MAX)
		return false;
	*_offset = (off_t)offset;
	return true;
}
