// Reads a package heap: builds the chunk offset table from the chunk-size
// table at the end of a compressed heap, then serves reads chunk by chunk.
#ifndef PACKAGE_READER_PACKAGE_FILE_HEAP_READER_H
#define PACKAGE_READER_PACKAGE_FILE_HEAP_READER_H

#include "heap/OffsetArray.h"
#include "heap/PackageFileHeapAccessorBase.h"

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {

class PackageFileHeapReader : public PackageFileHeapAccessorBase {
public:
	PackageFileHeapReader(YErrorOutput* errorOutput, YPositionIO* file,
		off_t heapOffset, off_t compressedHeapSize,
		uint64 uncompressedHeapSize,
		GenericCompressionAlgorithmOwner* compressionAlgorithm);
	virtual ~PackageFileHeapReader();

	status_t Init();

	// A reader over the same heap with its own copy of the offset table;
	// null when memory runs out.
	PackageFileHeapReader* Clone() const;

	virtual status_t ReadAndDecompressChunk(size_t chunkIndex,
		void* compressedBuffer, void* uncompressedBuffer);

	uint64 ChunkOffset(size_t chunkIndex) const { return fOffsets[chunkIndex]; }

private:
	status_t _InitUncompressed(size_t chunkCount);
	status_t _ReadChunkSizeTable(size_t chunkCount, uint16* buffer);

	OffsetArray fOffsets;
};

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit

#endif
