// The heap of a package file as a random-access byte range: chunks of
// 64 KiB, each compressed on its own (or stored raw), read and
// decompressed on demand. Subclasses locate the chunks.
#ifndef PACKAGE_READER_PACKAGE_FILE_HEAP_ACCESSOR_BASE_H
#define PACKAGE_READER_PACKAGE_FILE_HEAP_ACCESSOR_BASE_H

#include "heap/YAbstractBufferedDataReader.h"

class GenericCompressionAlgorithmOwner;
class YPositionIO;

namespace YPackageKit {
namespace YQPKG {

class YErrorOutput;

namespace YPrivate {

static const size_t kChunkSize = 65536;

class PackageFileHeapAccessorBase : public YAbstractBufferedDataReader {
public:
	// Takes a reference to the owner (null for an uncompressed heap).
	PackageFileHeapAccessorBase(YErrorOutput* errorOutput, YPositionIO* file,
		off_t heapOffset, off_t compressedHeapSize,
		uint64 uncompressedHeapSize,
		GenericCompressionAlgorithmOwner* compressionAlgorithm);
	virtual ~PackageFileHeapAccessorBase();

	YPositionIO* File() const { return fFile; }
	void SetFile(YPositionIO* file) { fFile = file; }
	YErrorOutput* ErrorOutput() const { return fErrorOutput; }
	void SetErrorOutput(YErrorOutput* errorOutput)
		{ fErrorOutput = errorOutput; }

	off_t HeapOffset() const { return fHeapOffset; }
	off_t CompressedHeapSize() const { return fCompressedHeapSize; }
	uint64 UncompressedHeapSize() const { return fUncompressedHeapSize; }
	size_t ChunkCount() const;

	virtual status_t ReadDataToOutput(off_t offset, size_t size,
		YDataIO* output);

	virtual status_t ReadAndDecompressChunk(size_t chunkIndex,
		void* compressedBuffer, void* uncompressedBuffer) = 0;

protected:
	status_t ReadAndDecompressChunkData(uint64 offset, size_t compressedSize,
		size_t uncompressedSize, void* compressedBuffer,
		void* uncompressedBuffer);
	status_t DecompressChunkData(void* compressedData, size_t compressedSize,
		void* uncompressedData, size_t uncompressedSize);
	status_t ReadFileData(uint64 offset, void* buffer, size_t size);

	YErrorOutput* fErrorOutput;
	YPositionIO* fFile;
	off_t fHeapOffset;
	uint64 fCompressedHeapSize;
	uint64 fUncompressedHeapSize;
	GenericCompressionAlgorithmOwner* fCompressionAlgorithm;
};

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit

#endif
