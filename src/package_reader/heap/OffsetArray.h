// The start offsets of the compressed heap chunks. Chunk 0 starts at 0 and
// has no entry; element 0 holds the index F of the first chunk whose
// offset needs 64 bits (0: none does). Chunks below F take one 32-bit
// element each, chunks from F on two (low half first).
#ifndef PACKAGE_READER_OFFSET_ARRAY_H
#define PACKAGE_READER_OFFSET_ARRAY_H

#include <SupportDefs.h>

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {

class OffsetArray {
public:
	OffsetArray();
	~OffsetArray();

	// Room for `chunkCount` chunks in the 32-bit form (no array at all for
	// a single chunk).
	bool Init(size_t chunkCount);
	// A copy of another table.
	bool InitCopy(const OffsetArray& other);

	// Stores the offset of chunk `index`; chunks 1, 2, ... in this order.
	// False when the wider form cannot be allocated.
	bool SetOffset(size_t index, uint64 offset);
	uint64 operator[](size_t index) const;

private:
	OffsetArray(const OffsetArray&);
	OffsetArray& operator=(const OffsetArray&);

	uint32* fOffsets;
	size_t fChunkCount;
	size_t fElementCount;
};

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit

#endif
