/*
 * Opens a partition, takes in its superblock and builds the root directory, then turns block runs
 * into block numbers and reads bytes for the streams. The constructor stops at the first failure
 * and leaves fRootNode null, which InitCheck() reports. Run arithmetic relies on the shift and
 * group count that IsValidSuperBlock() has bounded.
 */
#include "Volume.h"

#include <boot/partitions/partitions.h>
#include <fcntl.h>
#include <new>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "Directory.h"

namespace YFS {

Volume::Volume(boot::Partition* partition)
	:
	fDevice(-1),
	fRootNode(nullptr)
{
	memset(&fSuperBlock, 0, sizeof(fSuperBlock));
	fDevice = open_node(partition, O_RDONLY);
	if (fDevice < 0)
		return;
	if (read_pos(fDevice, kSuperBlockOffset, &fSuperBlock, sizeof(fSuperBlock))
			!= (ssize_t)sizeof(fSuperBlock)) {
		// A short read may have filled part of the record; no field of it may survive.
		memset(&fSuperBlock, 0, sizeof(fSuperBlock));
		return;
	}
	if (!IsValidSuperBlock())
		return;

	// The directory receives this volume while it is still being constructed, so fDevice and
	// fSuperBlock must be set by now.
	fRootNode = new(std::nothrow) Directory(*this, fSuperBlock.root_dir);
	if (fRootNode != nullptr && fRootNode->InitCheck() != STATUS_OK) {
		fRootNode->Release();
		fRootNode = nullptr;
	}
}

Volume::~Volume()
{
	if (fRootNode != nullptr)
		fRootNode->Release();
	if (fDevice >= 0)
		close(fDevice);
}

status_t
Volume::InitCheck() const
{
	if (fDevice < 0 || fRootNode == nullptr)
		return STATUS_ERROR;
	return STATUS_OK;
}

Directory*
Volume::TakeRoot()
{
	Directory* root = fRootNode;
	// Keeps the destructor from releasing the caller's root; from here on InitCheck() fails.
	fRootNode = nullptr;
	return root;
}

bool
Volume::IsValidSuperBlock() const
{
	const disk_super_block& super = fSuperBlock;
	if (super.magic1 != kSuperBlockMagic1 || super.magic2 != kSuperBlockMagic2
		|| super.magic3 != kSuperBlockMagic3
		|| super.fs_byte_order != kByteOrderLittle
		|| super.block_size != super.inode_size)
		return false;
	// Shift and size bound each other before either is used.
	if (super.block_shift < kMinBlockShift || super.block_shift > kMaxBlockShift
		|| super.block_size != (uint32)1 << super.block_shift)
		return false;
	if (super.num_ags <= 0 || super.blocks_per_ag <= 0 || super.ag_shift <= 0
		|| super.ag_shift > (int32)kMaxAllocationGroupShift)
		return false;
	if (super.num_blocks < kMinBlocks || super.num_blocks > kMaxBlocks)
		return false;
	int64 groupBlocks = (int64)1 << super.ag_shift;
	// Rounds up, since the last group may be partial: 100000 blocks at ag_shift 15 (32768 per
	// group) need num_ags 4.
	return super.num_ags
		== (super.num_blocks + groupBlocks - 1) / groupBlocks;
}

off_t
Volume::ToBlock(const block_run& run) const
{
	if (run.allocation_group < 0 || run.allocation_group >= AllocationGroups())
		return -1;
	// The OR equals a sum only while start is below the group size: at ag_shift 15, group 2 and
	// start 5 give 65541.
	return ((off_t)run.allocation_group << AllocationGroupShift()) | run.start;
}

block_run
Volume::ToBlockRun(off_t block) const
{
	block_run run;
	run.allocation_group = block >> AllocationGroupShift();
	run.start = block & (((off_t)1 << AllocationGroupShift()) - 1);
	run.length = 1;
	return run;
}

// Groups are numbered from 0, so a group equal to the count lies behind
// the volume; and the last group may end before its full size, where
// num_blocks ends the volume. A run reaching there would read whatever
// follows the volume on the disk.
status_t
Volume::ValidateBlockRun(const block_run& run) const
{
	uint32 groupBlocks = (uint32)1 << AllocationGroupShift();
	// The group is tested first, so ToBlock() cannot return -1 below. A start equal to groupBlocks
	// falls to the next test, as length is at least 1.
	if (run.allocation_group < 0 || run.allocation_group >= AllocationGroups()
		|| run.length == 0 || run.start > groupBlocks
		|| (uint32)run.start + run.length > groupBlocks
		|| ToBlock(run) + run.length > NumBlocks()) {
		dprintf("yfs: invalid run(%d,%d,%d)\n", (int)run.allocation_group,
			(int)run.start, (int)run.length);
		return STATUS_BAD_DATA;
	}
	return STATUS_OK;
}

status_t
Volume::ReadAt(off_t offset, void* buffer, size_t length) const
{
	if (offset < 0)
		return STATUS_BAD_VALUE;
	ssize_t bytesRead = read_pos(fDevice, offset, buffer, length);
	// The sign is tested before the cast, which would turn an error into a huge count.
	if (bytesRead < 0 || (size_t)bytesRead != length)
		return STATUS_IO_ERROR;
	return STATUS_OK;
}

}	// namespace YFS
