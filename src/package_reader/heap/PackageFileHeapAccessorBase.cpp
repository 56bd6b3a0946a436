/*
 * Turns a byte range of the uncompressed heap into output by walking over the fixed-size chunks
 * that hold it. ReadDataToOutput fetches each chunk through ReadAndDecompressChunk;
 * ReadAndDecompressChunkData then serves to load one chunk from the file and unpack it if needed.
 * Failures to read or decompress are printed to fErrorOutput and also returned. The compression
 * owner may be null, which stands for an uncompressed heap.
 */
#include "heap/PackageFileHeapAccessorBase.h"

#include <stdlib.h>
#include <string.h>

#include "compression/GenericCompressionAlgorithmOwner.h"
#include "io/YPositionIO.h"
#include "qpkg/YErrorOutput.h"

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {


PackageFileHeapAccessorBase::PackageFileHeapAccessorBase(
	YErrorOutput* errorOutput, YPositionIO* file, off_t heapOffset,
	off_t compressedHeapSize, uint64 uncompressedHeapSize,
	GenericCompressionAlgorithmOwner* compressionAlgorithm)
	:
	fErrorOutput(errorOutput),
	fFile(file),
	fHeapOffset(heapOffset),
	fCompressedHeapSize((uint64)compressedHeapSize),
	fUncompressedHeapSize(uncompressedHeapSize),
	fCompressionAlgorithm(compressionAlgorithm)
{
	// Takes a reference of its own, given back in the destructor, so the caller keeps the one it
	// holds.
	if (fCompressionAlgorithm != nullptr)
		fCompressionAlgorithm->AcquireReference();
}


PackageFileHeapAccessorBase::~PackageFileHeapAccessorBase()
{
	if (fCompressionAlgorithm != nullptr)
		fCompressionAlgorithm->ReleaseReference();
}


size_t
PackageFileHeapAccessorBase::ChunkCount() const
{
	// Rounds up so that a partly filled last chunk counts: if chunks held 100 bytes, a heap of 250
	// would have (250 + 99) / 100 = 3. An empty heap has 0.
	return (size_t)((fUncompressedHeapSize + kChunkSize - 1) / kChunkSize);
}


status_t
PackageFileHeapAccessorBase::ReadDataToOutput(off_t offset, size_t size,
	YDataIO* output)
{
	if (size == 0)
		return STATUS_OK;
	// Comparing with the space left avoids adding offset and size, which could overflow. In a heap
	// of 1000 bytes, offset 900 with size 200 fails because 200 > 100. The offset test comes first
	// so that the subtraction cannot wrap.
	if (offset < 0 || (uint64)offset > fUncompressedHeapSize
		|| size > fUncompressedHeapSize - (uint64)offset)
		return STATUS_BAD_VALUE;

	void* compressedBuffer = malloc(kChunkSize);
	void* uncompressedBuffer = malloc(kChunkSize);
	status_t status = STATUS_OK;
	// A failed allocation skips the loop but still reaches the two free calls, which accept null.
	if (compressedBuffer == nullptr || uncompressedBuffer == nullptr)
		status = STATUS_NO_MEMORY;

	// If chunks held 100 bytes, offset 250 would start in chunk 2 at byte 50.
	size_t chunkIndex = (size_t)((uint64)offset / kChunkSize);
	size_t inChunkOffset = (size_t)((uint64)offset % kChunkSize);
	size_t remaining = size;
	while (status == STATUS_OK && remaining > 0) {
		// A chunk is unpacked as a whole even when only a few of its bytes are wanted.
		status = ReadAndDecompressChunk(chunkIndex, compressedBuffer,
			uncompressedBuffer);
		if (status != STATUS_OK)
			break;
		size_t toWrite = min_c(kChunkSize - inChunkOffset, remaining);
		status = output->WriteExactly((uint8*)uncompressedBuffer
			+ inChunkOffset, toWrite);
		remaining -= toWrite;
		chunkIndex++;
		// Only the first chunk can be entered in the middle; later ones are copied from their
		// start.
		inChunkOffset = 0;
	}

	free(compressedBuffer);
	free(uncompressedBuffer);
	return status;
}


// `offset` counts from the start of the heap, not of the file. ReadDataToOutput's buffers hold
// kChunkSize bytes each, so neither size may be larger when they are passed in. A chunk stored as
// it is goes straight to the uncompressed buffer and leaves the other untouched.
status_t
PackageFileHeapAccessorBase::ReadAndDecompressChunkData(uint64 offset,
	size_t compressedSize, size_t uncompressedSize, void* compressedBuffer,
	void* uncompressedBuffer)
{
	// A chunk that did not get smaller is stored as it is.
	if (compressedSize == uncompressedSize)
		return ReadFileData(offset, uncompressedBuffer, compressedSize);

	status_t status = ReadFileData(offset, compressedBuffer, compressedSize);
	if (status != STATUS_OK)
		return status;
	return DecompressChunkData(compressedBuffer, compressedSize,
		uncompressedBuffer, uncompressedSize);
}


status_t
PackageFileHeapAccessorBase::DecompressChunkData(void* compressedData,
	size_t compressedSize, void* uncompressedData, size_t uncompressedSize)
{
	// Without an algorithm (an uncompressed heap) sizes always match, so
	// getting here means the chunk table is inconsistent.
	if (fCompressionAlgorithm == nullptr) {
		fErrorOutput->PrintError("Failed to decompress chunk data: %s\n",
			strerror(STATUS_BAD_DATA));
		return STATUS_BAD_DATA;
	}

	size_t actualSize = 0;
	status_t status = fCompressionAlgorithm->Algorithm()->DecompressBuffer(
		compressedData, compressedSize, uncompressedData, uncompressedSize,
		actualSize, fCompressionAlgorithm->Parameters());
	if (status != STATUS_OK) {
		fErrorOutput->PrintError("Failed to decompress chunk data: %s\n",
			strerror(status));
		return status;
	}
	// A chunk that unpacks to fewer bytes than expected would leave old buffer contents in the
	// tail, so success from the algorithm is not enough.
	if (actualSize != uncompressedSize) {
		fErrorOutput->PrintError(
			"Failed to decompress chunk data: size mismatch\n");
		return STATUS_ERROR;
	}
	return STATUS_OK;
}


status_t
PackageFileHeapAccessorBase::ReadFileData(uint64 offset, void* buffer,
	size_t size)
{
	// Heap offsets become file positions here by adding where the heap begins.
	status_t status = fFile->ReadAtExactly(fHeapOffset + (off_t)offset,
		buffer, size);
	if (status != STATUS_OK) {
		fErrorOutput->PrintError(
			"ReadFileData(%lu, %p, %zu) failed to read data: %s\n",
			(unsigned long)offset, buffer, size, strerror(status));
	}
	return status;
}

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit
