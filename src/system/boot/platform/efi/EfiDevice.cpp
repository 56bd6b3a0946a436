// Reads go through the firmware in whole blocks into an aligned bounce
// buffer; the wanted bytes are copied out of it.
#include "EfiDevice.h"

#include <boot/platform.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <support/status.h>

namespace {

// Larger blocks are not read (no partition map or file system of ours uses
// them).
const uint32 kMaxBlockSize = 8192;
// Firmware drivers may need more than the alignment they announce for DMA.
const uint32 kMinBufferAlignment = 2048;
const uint32 kMaxBufferAlignment = 65536;
// Bounds the bounce buffer, so that a large read does not need a large
// heap block.
const uint64 kMaxTransferSize = 256 * 1024;

const off_t kMaxOffset = (off_t)(~(uint64)0 >> 1);


void
log_read_error()
{
	dprintf("%s: blockIo error reading from device!\n", "ReadAt");
}

}	// namespace


EfiDevice::EfiDevice(EFI_BLOCK_IO_PROTOCOL* blockIo)
	:
	fBlockIo(blockIo)
{
}


EfiDevice::~EfiDevice()
{
}


bool
EfiDevice::IsUsableDisk(const EFI_BLOCK_IO_PROTOCOL* blockIo)
{
	const EFI_BLOCK_IO_MEDIA* media = blockIo->Media;
	return media != nullptr && media->MediaPresent
		&& !media->LogicalPartition && media->BlockSize != 0
		&& media->BlockSize <= kMaxBlockSize;
}


ssize_t
EfiDevice::ReadAt(void* /*cookie*/, off_t pos, void* buffer, size_t size)
{
	if (pos < 0)
		return STATUS_BAD_VALUE;
	if (size == 0)
		return 0;

	// The firmware would refuse blocks beyond the last one: fail the same
	// way without asking it, and never let the block arithmetic wrap.
	uint64 end;
	if (size > (size_t)kMaxOffset
		|| __builtin_add_overflow((uint64)pos, (uint64)size, &end)
		|| end > (uint64)Size()) {
		log_read_error();
		return STATUS_ERROR;
	}

	const uint64 blockSize = fBlockIo->Media->BlockSize;
	uint64 chunkBlocks = max_c(kMaxTransferSize / blockSize, (uint64)1);
	uint64 totalBlocks = (pos % blockSize + size + blockSize - 1) / blockSize;
	chunkBlocks = min_c(chunkBlocks, totalBlocks);

	uint32 alignment = fBlockIo->Media->IoAlign;
	if (alignment < kMinBufferAlignment || alignment > kMaxBufferAlignment
		|| (alignment & (alignment - 1)) != 0)
		alignment = kMinBufferAlignment;

	uint8* allocation = (uint8*)malloc(chunkBlocks * blockSize + alignment - 1);
	if (allocation == nullptr)
		return STATUS_NO_MEMORY;
	uint8* bounce = (uint8*)ROUND_UP((addr_t)allocation, (addr_t)alignment);

	uint64 block = (uint64)pos / blockSize;
	uint64 offset = (uint64)pos % blockSize;
	uint8* out = (uint8*)buffer;
	size_t left = size;
	while (left > 0) {
		uint64 count = min_c((offset + left + blockSize - 1) / blockSize,
			chunkBlocks);
		ssize_t status = _ReadBlocks(block, count, bounce);
		if (status != STATUS_OK) {
			free(allocation);
			return status;
		}
		size_t bytes = min_c((size_t)(count * blockSize - offset), left);
		memcpy(out, bounce + offset, bytes);
		out += bytes;
		left -= bytes;
		block += count;
		offset = 0;
	}

	free(allocation);
	return size;
}


ssize_t
EfiDevice::_ReadBlocks(uint64 firstBlock, uint64 blockCount, uint8* buffer)
{
	const EFI_BLOCK_IO_MEDIA* media = fBlockIo->Media;
	if (fBlockIo->ReadBlocks(fBlockIo, media->MediaId, firstBlock,
			blockCount * media->BlockSize, buffer) != EFI_SUCCESS) {
		log_read_error();
		return STATUS_ERROR;
	}
	return STATUS_OK;
}


ssize_t
EfiDevice::WriteAt(void* /*cookie*/, off_t /*pos*/, const void* /*buffer*/,
	size_t /*size*/)
{
	return STATUS_UNSUPPORTED;
}


off_t
EfiDevice::Size() const
{
	const EFI_BLOCK_IO_MEDIA* media = fBlockIo->Media;
	uint64 blocks;
	uint64 size;
	if (__builtin_add_overflow(media->LastBlock, (uint64)1, &blocks)
		|| __builtin_mul_overflow(blocks, (uint64)media->BlockSize, &size)
		|| size > (uint64)kMaxOffset)
		return 0;
	return (off_t)size;
}


uint32
EfiDevice::BlockSize() const
{
	return fBlockIo->Media->BlockSize;
}
