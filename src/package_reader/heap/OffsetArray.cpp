/*
 * Stores chunk offsets in 32 bits each for as long as they fit, then switches to 64 bits from the
 * first one that does not. Init makes the table, SetOffset fills it in ascending order, and
 * operator[] works out from element 0 which form an index has.
 */
#include "heap/OffsetArray.h"

#include <stdlib.h>
#include <string.h>

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {


OffsetArray::OffsetArray()
	:
	fOffsets(nullptr),
	fChunkCount(0),
	fElementCount(0)
{
}


OffsetArray::~OffsetArray()
{
	free(fOffsets);
}


bool
OffsetArray::Init(size_t chunkCount)
{
	free(fOffsets);
	fOffsets = nullptr;
	fChunkCount = chunkCount;
	fElementCount = 0;
	// With no more than one chunk there is nothing to store, and operator[] answers 0 without an
	// array.
	if (chunkCount <= 1)
		return true;
	if (chunkCount > SIZE_MAX / sizeof(uint32))
		return false;
	// Zeroing matters: element 0 must start as 0, meaning that no offset is wide yet.
	fOffsets = (uint32*)calloc(chunkCount, sizeof(uint32));
	if (fOffsets == nullptr)
		return false;
	fElementCount = chunkCount;
	return true;
}


bool
OffsetArray::InitCopy(const OffsetArray& other)
{
	free(fOffsets);
	fOffsets = nullptr;
	fChunkCount = other.fChunkCount;
	fElementCount = 0;
	if (other.fOffsets == nullptr)
		return true;
	fOffsets = (uint32*)malloc(other.fElementCount * sizeof(uint32));
	if (fOffsets == nullptr)
		return false;
	memcpy(fOffsets, other.fOffsets, other.fElementCount * sizeof(uint32));
	fElementCount = other.fElementCount;
	return true;
}


bool
OffsetArray::SetOffset(size_t index, uint64 offset)
{
	// Element 0 holds a chunk index in 32 bits.
	if (fOffsets == nullptr || index == 0 || index >= fChunkCount
		|| index > 0xffffffff)
		return false;

	size_t firstWide = fOffsets[0];
	if (firstWide == 0 && offset <= 0xffffffff) {
		fOffsets[index] = (uint32)offset;
		return true;
	}

	if (firstWide == 0) {
		// The first offset beyond 32 bits: from here on two elements per
		// chunk. The 32-bit elements below `index` stay where they are.
		size_t elementCount = 2 * fChunkCount - index;
		// With 5 chunks and the first wide one at 3, this makes 2 * 5 - 3 = 7 elements: 0 to 2
		// stay single, chunk 3 takes 3 and 4, chunk 4 takes 5 and 6. If realloc fails, the old
		// table remains valid.
		uint32* offsets = (uint32*)realloc(fOffsets,
			elementCount * sizeof(uint32));
		if (offsets == nullptr)
			return false;
		fOffsets = offsets;
		fElementCount = elementCount;
		fOffsets[0] = (uint32)index;
		firstWide = index;
	}
	// Chunks below the first wide one have a single element, so they can no longer be set once the
	// table has widened.
	if (index < firstWide)
		return false;
	// Each wide chunk before this one adds one extra element: chunk 4 with the first wide one at 3
	// lands at 2 * 4 - 3 = 5.
	size_t element = 2 * index - firstWide;
	fOffsets[element] = (uint32)offset;
	fOffsets[element + 1] = (uint32)(offset >> 32);
	return true;
}


uint64
OffsetArray::operator[](size_t index) const
{
	if (index == 0 || fOffsets == nullptr)
		return 0;
	size_t firstWide = fOffsets[0];
	if (firstWide == 0 || index < firstWide)
		return fOffsets[index];
	size_t element = 2 * index - firstWide;
	return (uint64)fOffsets[element] | ((uint64)fOffsets[element + 1] << 32);
}

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit
