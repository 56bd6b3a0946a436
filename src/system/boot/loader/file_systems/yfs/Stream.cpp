#include "Stream.h"

#include <assert.h>
#include <new>
#include <stdlib.h>
#include <string.h>

#include "Directory.h"
#include "File.h"

namespace YFS {

status_t
yfs_inode::InitCheck(const Volume* volume) const
{
	if ((flags & kInodeBusy) != 0)
		return STATUS_BUSY;
	if (magic1 != kInodeMagic1 || (flags & kInodeInUse) == 0
		|| inode_num.length != 1 || inode_size != volume->InodeSize())
		return STATUS_BAD_DATA;

	int32 groups = volume->AllocationGroups();
	uint32 groupBlocks = (uint32)1 << volume->AllocationGroupShift();
	if (parent.allocation_group < 0 || parent.allocation_group > groups
		|| parent.start > groupBlocks || parent.length != 1)
		return STATUS_BAD_DATA;
	if (attributes.allocation_group < 0
		|| attributes.allocation_group > groups
		|| attributes.start > groupBlocks)
		return STATUS_BAD_DATA;
	return STATUS_OK;
}

Stream::Stream(Volume& volume, const block_run& run)
	:
	fVolume(&volume),
	fInodeBlock(-1)
{
	Load(volume.ToBlock(run));
}

Stream::Stream(Volume& volume, off_t inodeBlock)
	:
	fVolume(&volume),
	fInodeBlock(-1)
{
	Load(inodeBlock);
}

void
Stream::Load(off_t inodeBlock)
{
	yfs_inode* inode = this;
	memset(inode, 0, sizeof(yfs_inode));
	fInodeBlock = inodeBlock;
	// An inode outside the volume stays zero and fails InitCheck().
	if (inodeBlock <= 0 || inodeBlock >= fVolume->NumBlocks())
		return;
	if (fVolume->ReadAt(fVolume->ToOffset(inodeBlock), inode,
			sizeof(yfs_inode)) != STATUS_OK)
		memset(inode, 0, sizeof(yfs_inode));
}

status_t
Stream::InitCheck() const
{
	status_t status = yfs_inode::InitCheck(fVolume);
	if (status != STATUS_OK)
		return status;

	// Nothing else ties an inode's number to its place: a directory entry
	// pointing elsewhere, or a forged number, would give a node whose
	// identity lies (and defeats every check for cycles).
	if (fVolume->ToBlock(inode_num) != fInodeBlock)
		return STATUS_BAD_DATA;

	// A stream larger than the volume cannot be real: its runs alias, and
	// reading it would take the boot for ever. (A short link keeps its
	// target where the runs would be; it has no stream to read.)
	bool shortLink = (mode & 0xF000) == 0xA000
		&& (flags & kInodeLongSymlink) == 0;
	off_t volumeSize;
	if (!shortLink && (__builtin_mul_overflow(fVolume->NumBlocks(),
				(off_t)fVolume->BlockSize(), &volumeSize)
			|| data.size < 0 || data.size > volumeSize))
		return STATUS_BAD_DATA;
	return STATUS_OK;
}

uint64
Stream::InodeNumber() const
{
	return ((uint64)(uint32)inode_num.allocation_group
		<< fVolume->AllocationGroupShift()) | inode_num.start;
}

status_t
Stream::FindBlockRun(off_t pos, block_run& run, off_t& offset) const
{
	if (pos < 0)
		return STATUS_BAD_VALUE;
	status_t status;
	if (data.max_direct_range <= 0 || pos < data.max_direct_range)
		status = FindDirect(pos, run, offset);
	else if (data.max_double_indirect_range > 0
		&& pos >= data.max_indirect_range)
		status = FindDoubleIndirect(pos, run, offset);
	else
		status = FindIndirect(pos, run, offset);
	if (status != STATUS_OK)
		return status;
	return fVolume->ValidateBlockRun(run);
}

status_t
Stream::FindDirect(off_t pos, block_run& run, off_t& offset) const
{
	uint32 shift = fVolume->BlockShift();
	off_t end = 0;
	for (int32 i = 0; i < kDirectRuns; i++) {
		const block_run& direct = data.direct[i];
		if (direct.IsZero())
			return STATUS_ENTRY_NOT_FOUND;
		off_t bytes = (off_t)direct.length << shift;
		end += bytes;
		if (pos < end) {
			run = direct;
			offset = end - bytes;
			return STATUS_OK;
		}
	}
	return STATUS_ENTRY_NOT_FOUND;
}

status_t
Stream::FindIndirect(off_t pos, block_run& run, off_t& offset) const
{
	const block_run& array = data.indirect;
	if (array.length == 0)
		return STATUS_ERROR;
	if (fVolume->ValidateBlockRun(array) != STATUS_OK)
		return STATUS_BAD_DATA;

	uint32 blockSize = fVolume->BlockSize();
	uint32 shift = fVolume->BlockShift();
	uint32 runsPerBlock = blockSize / sizeof(block_run);
	uint8* block = (uint8*)malloc(blockSize);
	if (block == nullptr)
		return STATUS_IO_ERROR;

	off_t first = fVolume->ToBlock(array);
	off_t end = data.max_direct_range;
	status_t status = STATUS_ERROR;
	for (uint32 i = 0; i < array.length && status == STATUS_ERROR; i++) {
		if (fVolume->ReadAt(fVolume->ToOffset(first + i), block, blockSize)
				!= STATUS_OK) {
			status = STATUS_IO_ERROR;
			break;
		}
		for (uint32 j = 0; j < runsPerBlock; j++) {
			block_run entry;
			memcpy(&entry, block + j * sizeof(block_run), sizeof(entry));
			if (entry.IsZero())
				break;
			off_t bytes = (off_t)entry.length << shift;
			// The walk starts at max_direct_range, which the disk sets.
			if (__builtin_add_overflow(end, bytes, &end)) {
				status = STATUS_BAD_DATA;
				break;
			}
			if (pos < end) {
				run = entry;
				offset = end - bytes;
				status = STATUS_OK;
				break;
			}
		}
	}
	free(block);
	return status;
}

// Entry `index` of the run array `array`, reading its block unless it is
// the one already in `block`.
status_t
Stream::ReadRunEntry(const block_run& array, int64 index, uint8* block,
	off_t& loadedBlock, block_run& entry) const
{
	uint32 blockSize = fVolume->BlockSize();
	int64 runsPerBlock = blockSize / sizeof(block_run);
	off_t blockNumber = fVolume->ToBlock(array) + index / runsPerBlock;
	if (blockNumber != loadedBlock) {
		if (fVolume->ReadAt(fVolume->ToOffset(blockNumber), block, blockSize)
				!= STATUS_OK)
			return STATUS_ERROR;
		loadedBlock = blockNumber;
	}
	memcpy(&entry, block + (index % runsPerBlock) * sizeof(block_run),
		sizeof(entry));
	return STATUS_OK;
}

// Every run of the double-indirect range has the length L of the
// double-indirect run itself, and so has every array of runs below it.
// All in 64 bits; each index is checked against the run it falls in.
status_t
Stream::FindDoubleIndirect(off_t pos, block_run& run, off_t& offset) const
{
	const block_run& top = data.double_indirect;
	if (pos >= data.max_double_indirect_range || data.max_indirect_range < 0)
		return STATUS_ENTRY_NOT_FOUND;
	if (fVolume->ValidateBlockRun(top) != STATUS_OK)
		return STATUS_BAD_DATA;

	uint32 blockSize = fVolume->BlockSize();
	uint32 shift = fVolume->BlockShift();
	int64 runsPerBlock = blockSize / sizeof(block_run);
	int64 runBytes = (int64)top.length << shift;
	int64 arrayBytes = top.length * runsPerBlock * runBytes;
	int64 start = pos - data.max_indirect_range;
	int64 index = start / arrayBytes;
	int64 rest = start % arrayBytes;
	if (index >= top.length * runsPerBlock)
		return STATUS_BAD_DATA;

	uint8* block = (uint8*)malloc(blockSize);
	if (block == nullptr)
		return STATUS_ERROR;
	off_t loadedBlock = -1;
	block_run array;
	status_t status = ReadRunEntry(top, index, block, loadedBlock, array);
	int64 k = rest / runBytes;
	if (status == STATUS_OK && (fVolume->ValidateBlockRun(array) != STATUS_OK
			|| k / runsPerBlock >= array.length))
		status = STATUS_BAD_DATA;
	if (status == STATUS_OK)
		status = ReadRunEntry(array, k, block, loadedBlock, run);
	free(block);
	if (status != STATUS_OK)
		return status;

	offset = index * arrayBytes + data.max_indirect_range + k * runBytes;
	// A run shorter than L does not hold pos.
	if (pos - offset >= ((off_t)run.length << shift))
		return STATUS_BAD_DATA;
	return STATUS_OK;
}

status_t
Stream::ReadAt(off_t pos, uint8* buffer, size_t* _length) const
{
	if (pos < 0)
		return STATUS_BAD_VALUE;
	if (pos >= data.size) {
		*_length = 0;
		return STATUS_OK;
	}
	size_t request = *_length;
	if ((uint64)request > (uint64)(data.size - pos))
		request = data.size - pos;

	uint32 blockSize = fVolume->BlockSize();
	uint32 shift = fVolume->BlockShift();
	uint8* partial = nullptr;
	size_t done = 0;
	status_t status = STATUS_OK;
	while (done < request) {
		block_run run;
		off_t runOffset;
		if (FindBlockRun(pos, run, runOffset) != STATUS_OK) {
			status = STATUS_BAD_VALUE;
			break;
		}
		off_t within = pos - runOffset;
		assert(within >= 0 && within < ((off_t)run.length << shift));
		off_t block = fVolume->ToBlock(run) + (within >> shift);
		size_t inBlock = within & (blockSize - 1);
		size_t left = request - done;

		if (inBlock != 0 || left < blockSize) {
			// A partial block goes through a block buffer.
			if (partial == nullptr)
				partial = (uint8*)malloc(blockSize);
			if (partial == nullptr || fVolume->ReadAt(fVolume->ToOffset(block),
					partial, blockSize) != STATUS_OK) {
				status = STATUS_BAD_VALUE;
				break;
			}
			size_t count = min_c(blockSize - inBlock, left);
			memcpy(buffer + done, partial + inBlock, count);
			done += count;
			pos += count;
			continue;
		}

		// Whole blocks of this run straight into the caller's buffer.
		uint64 runLeft = ((uint64)run.length << shift) - within;
		size_t count = min_c((uint64)left, runLeft) & ~(uint64)(blockSize - 1);
		if (fVolume->ReadAt(fVolume->ToOffset(block), buffer + done, count)
				!= STATUS_OK) {
			status = STATUS_BAD_VALUE;
			break;
		}
		done += count;
		pos += count;
	}
	free(partial);
	assert(done <= request);
	*_length = done;
	return status;
}

status_t
Stream::ReadLink(char* buffer, size_t bufferSize) const
{
	if (buffer == nullptr || bufferSize == 0)
		return STATUS_BAD_VALUE;
	if ((flags & kInodeLongSymlink) != 0) {
		size_t length = bufferSize - 1;
		status_t status = ReadAt(0, (uint8*)buffer, &length);
		if (status != STATUS_OK)
			return status;
		buffer[length] = '\0';
		return STATUS_OK;
	}

	// A short target takes the place of the stream's runs and ranges, up
	// to the size field; it must end there, inside the inode.
	const char* target = (const char*)data.direct;
	size_t space = offsetof(data_stream, size);
	size_t length = strnlen(target, space);
	if (length == space)
		return STATUS_BAD_DATA;
	length = min_c(length, bufferSize - 1);
	memcpy(buffer, target, length);
	buffer[length] = '\0';
	return STATUS_OK;
}

status_t
Stream::GetName(char* buffer, size_t bufferSize) const
{
	if (buffer == nullptr || bufferSize == 0)
		return STATUS_BAD_VALUE;
	off_t inodeBlock = fVolume->ToBlock(inode_num);
	if (inodeBlock <= 0 || inodeBlock >= fVolume->NumBlocks())
		return STATUS_ERROR;
	size_t inodeSize = fVolume->InodeSize();
	uint8* inode = (uint8*)malloc(inodeSize);
	if (inode == nullptr)
		return STATUS_NO_MEMORY;
	if (fVolume->ReadAt(fVolume->ToOffset(inodeBlock), inode, inodeSize)
			!= STATUS_OK) {
		free(inode);
		return STATUS_IO_ERROR;
	}

	// Every entry, name and data, must lie inside the inode block.
	status_t status = STATUS_ERROR;
	size_t offset = kSmallDataOffset;
	while (offset + kSmallDataHeader <= inodeSize) {
		small_data entry;
		memcpy(&entry, inode + offset, sizeof(entry));
		if (entry.name_size == 0)
			break;
		size_t next = offset + kSmallDataOverhead + entry.name_size
			+ entry.data_size;
		if (next > inodeSize)
			break;
		if (entry.name_size == 1
			&& inode[offset + kSmallDataHeader] == kSmallDataNameKey) {
			const uint8* name = inode + offset + kSmallDataHeader
				+ entry.name_size + kSmallDataNameGap;
			size_t length = min_c((size_t)entry.data_size, bufferSize - 1);
			memcpy(buffer, name, length);
			buffer[length] = '\0';
			status = STATUS_OK;
			break;
		}
		offset = next;
	}
	free(inode);
	return status;
}

Node*
Stream::NodeFactory(Volume& volume, off_t inodeBlock)
{
	Stream stream(volume, inodeBlock);
	if (stream.InitCheck() != STATUS_OK)
		return nullptr;
	if (is_directory_mode(stream.mode))
		return new(std::nothrow) Directory(stream);
	if ((stream.mode & 0xF000) == 0xA000)
		return new(std::nothrow) Link(stream);
	return new(std::nothrow) File(stream);
}

}	// namespace YFS
