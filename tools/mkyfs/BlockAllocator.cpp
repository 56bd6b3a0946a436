/*
 * Hands out runs of free blocks from a bitmap, searching from a cursor that moves behind the
 * latest run and wraps to 0. Allocate() takes what the first gap offers and may return less than
 * asked for, while AllocateExact() looks for a gap of the full length. Both record their result
 * through MarkUsed() and Advance().
 */
#include "BlockAllocator.h"

#include <algorithm>

namespace mkyfs {

static const uint32_t kMaxRunLength = 65535;

BlockAllocator::BlockAllocator(uint64_t numBlocks, uint32_t agShift,
	uint32_t fragmentRun)
	:
	fNumBlocks(numBlocks),
	fAGShift(agShift),
	fFragmentRun(fragmentRun)
{
	// The bitmap grows with the blocks in use, not with the volume, so a
	// huge, mostly empty volume costs no memory.
}

void
BlockAllocator::Reserve(uint64_t count)
{
	MarkUsed(0, std::min<uint64_t>(count, fNumBlocks));
	fCursor = count;
}

// With a shift of 16 a group has 65536 blocks, yet the result is 65535, the most a run's 16-bit
// length can hold.
uint32_t
BlockAllocator::MaxRunLength() const
{
	uint64_t limit = std::min<uint64_t>(kMaxRunLength,
		uint64_t(1) << fAGShift);
	if (fFragmentRun != 0)
		limit = std::min<uint64_t>(limit, fFragmentRun);
	return limit;
}

// The blocks must be free beforehand: fUsed grows by the full length regardless, and FindFree()
// gives up once it reaches fNumBlocks.
void
BlockAllocator::MarkUsed(uint64_t block, uint32_t length)
{
	if (length == 0)
		return;
	uint64_t words = (block + length + 63) / 64;
	if (fBitmap.size() < words)
		fBitmap.resize(words);
	for (uint64_t i = block; i < block + length; i++)
		fBitmap[i / 64] |= uint64_t(1) << (i % 64);
	fUsed += length;
}

uint64_t
BlockAllocator::GroupEnd(uint64_t block) const
{
	uint64_t end = ((block >> fAGShift) + 1) << fAGShift;
	return std::min(end, fNumBlocks);
}

// The first free block at or after `from`, wrapping around once.
bool
BlockAllocator::FindFree(uint64_t from, uint64_t& block) const
{
	if (fUsed >= fNumBlocks)
		return false;
	for (int pass = 0; pass < 2; pass++) {
		uint64_t start = pass == 0 ? from : 0;
		uint64_t end = pass == 0 ? fNumBlocks : std::min(from, fNumBlocks);
		uint64_t i = start;
		while (i < end) {
			// A full word can be skipped whole only from its first block.
			if (i % 64 == 0 && i / 64 < fBitmap.size()
					&& fBitmap[i / 64] == ~uint64_t(0)) {
				i += 64;
				continue;
			}
			if (IsFree(i)) {
				block = i;
				return true;
			}
			i++;
		}
	}
	return false;
}

void
BlockAllocator::Advance(const Extent& extent)
{
	fCursor = extent.block + extent.length;
	// Leaves a free block behind the run, so that the next one does not adjoin it.
	if (fFragmentRun != 0)
		fCursor++;
	if (fCursor >= fNumBlocks)
		fCursor = 0;
}

bool
BlockAllocator::Allocate(uint32_t maxLength, Extent& extent)
{
	uint64_t block;
	if (maxLength == 0 || !FindFree(fCursor, block))
		return false;
	// From block 8190 with a shift of 13 the group ends at 8192, so at most 2 blocks are given.
	uint64_t limit = std::min<uint64_t>(std::min(maxLength, MaxRunLength()),
		GroupEnd(block) - block);
	uint32_t length = 1;
	while (length < limit && IsFree(block + length))
		length++;
	extent.block = block;
	extent.length = length;
	MarkUsed(block, length);
	Advance(extent);
	return true;
}

bool
BlockAllocator::AllocateExact(uint32_t length, Extent& extent)
{
	// The fragment cap is not applied here.
	if (length == 0 || length > std::min<uint64_t>(kMaxRunLength,
			uint64_t(1) << fAGShift))
		return false;
	uint64_t from = fCursor;
	uint64_t scanned = 0;
	uint64_t block;
	// FindFree() wraps around, so the scanned count is what ends a fruitless search. With 1000
	// blocks, from 900 and next 16, a step adds 16 + 1000 - 900 = 116.
	while (scanned <= fNumBlocks && FindFree(from, block)) {
		uint64_t end = GroupEnd(block);
		uint32_t free = 0;
		while (free < length && block + free < end && IsFree(block + free))
			free++;
		if (free == length) {
			extent.block = block;
			extent.length = length;
			MarkUsed(block, length);
			Advance(extent);
			return true;
		}
		uint64_t next = block + free + 1;
		scanned += (next > from ? next - from : next + fNumBlocks - from);
		from = next >= fNumBlocks ? 0 : next;
	}
	return false;
}

}	// namespace mkyfs
