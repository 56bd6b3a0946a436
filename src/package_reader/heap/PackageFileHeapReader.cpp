#include "heap/PackageFileHeapReader.h"

#include <new>
#include <stdlib.h>

#include "common/byte_order.h"
#include "qpkg/YErrorOutput.h"

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {

// The chunk-size table is read in pieces of this many entries.
static const size_t kChunkSizeTablePiece = kChunkSize / sizeof(uint16);
// Chunk indices are kept in 32 bits (the offset table's first element).
static const uint64 kMaxChunkCount = 0xffffffff;


PackageFileHeapReader::PackageFileHeapReader(YErrorOutput* errorOutput,
	YPositionIO* file, off_t heapOffset, off_t compressedHeapSize,
	uint64 uncompressedHeapSize,
	GenericCompressionAlgorithmOwner* compressionAlgorithm)
	:
	PackageFileHeapAccessorBase(errorOutput, file, heapOffset,
		compressedHeapSize, uncompressedHeapSize, compressionAlgorithm)
{
}


PackageFileHeapReader::~PackageFileHeapReader()
{
}


status_t
PackageFileHeapReader::Init()
{
	if (fUncompressedHeapSize == 0) {
		if (fCompressedHeapSize != 0) {
			fErrorOutput->PrintError(
				"Invalid total compressed heap size (!= 0, empty heap)\n");
			return STATUS_BAD_DATA;
		}
		return STATUS_OK;
	}

	uint64 chunkCount = (fUncompressedHeapSize + kChunkSize - 1) / kChunkSize;
	if (fCompressionAlgorithm == nullptr) {
		if (fCompressedHeapSize != fUncompressedHeapSize) {
			fErrorOutput->PrintError("Compressed and uncompressed heap sizes "
				"(%lu vs. %lu) don't match for uncompressed heap.\n",
				(unsigned long)fCompressedHeapSize,
				(unsigned long)fUncompressedHeapSize);
			return STATUS_BAD_DATA;
		}
		return _InitUncompressed((size_t)chunkCount);
	}

	// The chunk-size table must lie inside the compressed heap. Chunks
	// that do not fit before it leave the last chunk's start at or past
	// the table, which the last-chunk check below refuses.
	uint64 tableSize = (chunkCount - 1) * sizeof(uint16);
	if (chunkCount > kMaxChunkCount || tableSize >= fCompressedHeapSize) {
		fErrorOutput->PrintError(
			"Invalid total compressed heap size (%lu, uncompressed %lu)\n",
			(unsigned long)fCompressedHeapSize,
			(unsigned long)fUncompressedHeapSize);
		return STATUS_BAD_DATA;
	}
	fCompressedHeapSize -= tableSize;

	if (!fOffsets.Init((size_t)chunkCount))
		return STATUS_NO_MEMORY;
	uint16* buffer = (uint16*)malloc(kChunkSize);
	if (buffer == nullptr)
		return STATUS_NO_MEMORY;
	status_t status = _ReadChunkSizeTable((size_t)chunkCount, buffer);
	free(buffer);
	return status;
}


status_t
PackageFileHeapReader::_InitUncompressed(size_t chunkCount)
{
	if (!fOffsets.Init(chunkCount))
		return STATUS_NO_MEMORY;
	for (size_t i = 1; i < chunkCount; i++) {
		if (!fOffsets.SetOffset(i, (uint64)i * kChunkSize))
			return STATUS_NO_MEMORY;
	}
	return STATUS_OK;
}


status_t
PackageFileHeapReader::_ReadChunkSizeTable(size_t chunkCount, uint16* buffer)
{
	uint64 offset = 0;
	size_t entryCount = chunkCount - 1;
	for (size_t done = 0; done < entryCount;) {
		size_t count = min_c(entryCount - done, kChunkSizeTablePiece);
		status_t status = ReadFileData(fCompressedHeapSize
			+ done * sizeof(uint16), buffer, count * sizeof(uint16));
		if (status != STATUS_OK)
			return status;

		for (size_t i = 0; i < count; i++) {
			// At most 2^32 entries of at most 65,536 bytes: no wrap.
			offset += (uint64)big_endian_to_host16(buffer[i]) + 1;
			size_t chunk = done + i + 1;
			if (!fOffsets.SetOffset(chunk, offset))
				return STATUS_NO_MEMORY;
		}
		done += count;
	}

	// The last chunk holds what is left between its start and the table;
	// a start at or past the table means the chunks do not fit.
	uint64 lastSize = offset < fCompressedHeapSize
		? fCompressedHeapSize - offset : 0;
	uint64 lastUncompressedSize = fUncompressedHeapSize
		- (uint64)(chunkCount - 1) * kChunkSize;
	if (lastSize == 0 || lastSize > kChunkSize
		|| lastSize > lastUncompressedSize) {
		fErrorOutput->PrintError("Invalid total compressed heap size (%lu, "
			"uncompressed: %lu, last chunk offset: %lu)\n",
			(unsigned long)fCompressedHeapSize,
			(unsigned long)fUncompressedHeapSize, (unsigned long)offset);
		return STATUS_BAD_DATA;
	}
	return STATUS_OK;
}


PackageFileHeapReader*
PackageFileHeapReader::Clone() const
{
	PackageFileHeapReader* clone = new(std::nothrow) PackageFileHeapReader(
		fErrorOutput, fFile, fHeapOffset, (off_t)fCompressedHeapSize,
		fUncompressedHeapSize, fCompressionAlgorithm);
	if (clone == nullptr)
		return nullptr;
	if (!clone->fOffsets.InitCopy(fOffsets)) {
		delete clone;
		return nullptr;
	}
	return clone;
}


status_t
PackageFileHeapReader::ReadAndDecompressChunk(size_t chunkIndex,
	void* compressedBuffer, void* uncompressedBuffer)
{
	uint64 start = fOffsets[chunkIndex];
	uint64 compressedSize;
	uint64 uncompressedSize;
	if ((uint64)(chunkIndex + 1) * kChunkSize >= fUncompressedHeapSize) {
		compressedSize = fCompressedHeapSize - start;
		uncompressedSize = fUncompressedHeapSize
			- (uint64)chunkIndex * kChunkSize;
	} else {
		compressedSize = fOffsets[chunkIndex + 1] - start;
		uncompressedSize = kChunkSize;
	}
	return ReadAndDecompressChunkData(start, (size_t)compressedSize,
		(size_t)uncompressedSize, compressedBuffer, uncompressedBuffer);
}

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit
