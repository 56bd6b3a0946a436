// Next-fit allocation of volume blocks. A run never crosses an allocation
// group and holds at most 65535 blocks. For tests, runs can be capped and
// separated by a free block, so that files fragment on purpose.
#ifndef MKYFS_BLOCK_ALLOCATOR_H
#define MKYFS_BLOCK_ALLOCATOR_H

#include "layout.h"

#include <vector>

namespace mkyfs {

class BlockAllocator {
public:
	BlockAllocator(uint64_t numBlocks, uint32_t agShift,
		uint32_t fragmentRun);

	// Reserves [0, count) (the superblock's block).
	void Reserve(uint64_t count);

	// Up to maxLength blocks starting at the next free block.
	bool Allocate(uint32_t maxLength, Extent& extent);
	// Exactly `length` contiguous blocks.
	bool AllocateExact(uint32_t length, Extent& extent);

	uint64_t UsedBlocks() const { return fUsed; }
	uint32_t MaxRunLength() const;

private:
	bool IsFree(uint64_t block) const
	{
		return block / 64 >= fBitmap.size()
			|| (fBitmap[block / 64] & (uint64_t(1) << (block % 64))) == 0;
	}
	void MarkUsed(uint64_t block, uint32_t length);
	bool FindFree(uint64_t from, uint64_t& block) const;
	uint64_t GroupEnd(uint64_t block) const;
	void Advance(const Extent& extent);

	uint64_t fNumBlocks;
	uint32_t fAGShift;
	uint32_t fFragmentRun;
	std::vector<uint64_t> fBitmap;
	uint64_t fCursor = 0;
	uint64_t fUsed = 0;
};

}	// namespace mkyfs

#endif
