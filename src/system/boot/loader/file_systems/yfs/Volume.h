// A mounted YFS volume: the partition's descriptor, the superblock and the
// root directory. Every superblock field that decides a shift or a
// division is bounded by IsValidSuperBlock() before it is used.
#ifndef YFS_VOLUME_H
#define YFS_VOLUME_H

#include "yfs.h"

namespace boot {
class Partition;
}

namespace YFS {

class Directory;

class Volume {
public:
	explicit Volume(boot::Partition* partition);
	~Volume();

	status_t InitCheck() const;
	bool IsValidSuperBlock() const;

	int Device() const { return fDevice; }
	Directory* Root() const { return fRootNode; }
	// Gives up ownership of the root (the volume then lives for good).
	Directory* TakeRoot();

	const disk_super_block& SuperBlock() const { return fSuperBlock; }
	const char* Name() const { return fSuperBlock.name; }
	uint32 BlockSize() const { return fSuperBlock.block_size; }
	uint32 BlockShift() const { return fSuperBlock.block_shift; }
	uint32 InodeSize() const { return fSuperBlock.inode_size; }
	int32 AllocationGroupShift() const { return fSuperBlock.ag_shift; }
	int32 AllocationGroups() const { return fSuperBlock.num_ags; }
	int64 NumBlocks() const { return fSuperBlock.num_blocks; }

	// First block of a run; -1 when its group lies outside the volume.
	off_t ToBlock(const block_run& run) const;
	block_run ToBlockRun(off_t block) const;
	off_t ToOffset(off_t block) const { return block << BlockShift(); }

	status_t ValidateBlockRun(const block_run& run) const;

	// Reads `length` bytes at a byte offset of the volume; STATUS_IO_ERROR
	// when the read is short.
	status_t ReadAt(off_t offset, void* buffer, size_t length) const;

private:
	Volume(const Volume&);
	Volume& operator=(const Volume&);

	int fDevice;
	disk_super_block fSuperBlock;
	Directory* fRootNode;
};

}	// namespace YFS

#endif
