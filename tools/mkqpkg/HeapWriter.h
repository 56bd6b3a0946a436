// Writes a package heap: the data in chunks of 64 KiB, each compressed on
// its own (or stored when that does not make it smaller), then the table
// of chunk sizes. All-zero chunks of an uncompressed heap become holes.
#ifndef MKQPKG_HEAP_WRITER_H
#define MKQPKG_HEAP_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

#include <zstd.h>

namespace mkqpkg {

class HeapWriter {
public:
	// Level -1 is the algorithm's default.
	HeapWriter(int fd, uint64_t heapOffset, int compression, int level);
	~HeapWriter();

	bool Append(const void* data, size_t size);
	// Zero bytes, without building them in memory first.
	bool AppendZeros(uint64_t size);

	// Bytes appended so far: the offset of the next one in the heap.
	uint64_t UncompressedSize() const { return fUncompressedSize; }

	// Writes the last chunk and the size table.
	bool Finish();
	uint64_t CompressedSize() const { return fCompressedSize; }

	const std::string& Error() const { return fError; }

private:
	HeapWriter(const HeapWriter&);
	HeapWriter& operator=(const HeapWriter&);

	bool _FlushChunk();
	bool _Write(const void* data, size_t size);
	bool _Compress(const std::string& chunk, std::string& compressed);

	int fFD;
	uint64_t fHeapOffset;
	int fCompression;
	int fLevel;
	ZSTD_CCtx* fZstdContext;
	std::string fChunk;
	std::string fCompressed;
	std::vector<uint16_t> fChunkSizes;
	uint64_t fUncompressedSize;
	uint64_t fCompressedSize;
	std::string fError;
};

}	// namespace mkqpkg

#endif
