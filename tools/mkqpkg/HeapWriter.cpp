/*
 * Collects appended data in fChunk and writes it to the file one full chunk at a time. Append and
 * AppendZeros fill the chunk, _FlushChunk compresses it if asked and passes it to _Write, and
 * Finish flushes the remainder and adds the size table. fCompressedSize is both the count of
 * stored bytes and the next write position relative to fHeapOffset. Finish is to be called once,
 * after the last append; CompressedSize is final only then.
 */
#include "HeapWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>
#include <zlib.h>

#include "qpkg/qpkg_format.h"

using namespace YPackageKit::YQPKG;

namespace mkqpkg {

static const size_t kChunkSize = kQPKGHeapChunkSize;


HeapWriter::HeapWriter(int fd, uint64_t heapOffset, int compression,
	int level)
	:
	fFD(fd),
	fHeapOffset(heapOffset),
	fCompression(compression),
	fLevel(level),
	fZstdContext(nullptr),
	fUncompressedSize(0),
	fCompressedSize(0)
{
	fChunk.reserve(kChunkSize);
	// A null context is not reported here; _Compress turns it into an error when the first chunk
	// is flushed.
	if (fCompression == kQPKGCompressionZstd)
		fZstdContext = ZSTD_createCCtx();
}


HeapWriter::~HeapWriter()
{
	ZSTD_freeCCtx(fZstdContext);
}


bool
HeapWriter::Append(const void* data, size_t size)
{
	const char* bytes = (const char*)data;
	while (size > 0) {
		size_t piece = std::min(size, kChunkSize - fChunk.size());
		fChunk.append(bytes, piece);
		bytes += piece;
		size -= piece;
		fUncompressedSize += piece;
		if (fChunk.size() == kChunkSize && !_FlushChunk())
			return false;
	}
	return true;
}


// Goes through Append so that the zeros line up with the chunks: after 1000 pending bytes, 200000
// zeros complete one mixed chunk, fill two all-zero ones and leave 4392 bytes pending.
bool
HeapWriter::AppendZeros(uint64_t size)
{
	static const char kZeros[kChunkSize] = {};
	while (size > 0) {
		size_t piece = (size_t)std::min<uint64_t>(size, kChunkSize);
		if (!Append(kZeros, piece))
			return false;
		size -= piece;
	}
	return true;
}


bool
HeapWriter::_Compress(const std::string& chunk, std::string& compressed)
{
	if (fCompression == kQPKGCompressionZlib) {
		uLongf length = compressBound(chunk.size());
		compressed.resize(length);
		int level = fLevel < 0 ? Z_DEFAULT_COMPRESSION : fLevel;
		if (compress2((Bytef*)&compressed[0], &length,
				(const Bytef*)chunk.data(), chunk.size(), level) != Z_OK) {
			fError = "zlib compression failed";
			return false;
		}
		compressed.resize(length);
		return true;
	}

	compressed.resize(ZSTD_compressBound(chunk.size()));
	int level = fLevel < 0 ? ZSTD_CLEVEL_DEFAULT : fLevel;
	size_t length = fZstdContext == nullptr ? 0 : ZSTD_compressCCtx(
		fZstdContext, &compressed[0], compressed.size(), chunk.data(),
		chunk.size(), level);
	if (fZstdContext == nullptr || ZSTD_isError(length)) {
		fError = "zstd compression failed";
		return false;
	}
	compressed.resize(length);
	return true;
}


bool
HeapWriter::_FlushChunk()
{
	if (fChunk.empty())
		return true;

	bool ok;
	if (fCompression == kQPKGCompressionNone) {
		// A chunk of zeros stays a hole in the file.
		bool zeros = fChunk.find_first_not_of('\0') == std::string::npos;
		// Skipping the write relies on the file holding no earlier data at this place. The
		// position still moves on, so the next chunk lands after the hole.
		ok = zeros ? true : _Write(fChunk.data(), fChunk.size());
		if (zeros)
			fCompressedSize += fChunk.size();
	} else {
		if (!_Compress(fChunk, fCompressed))
			return false;
		// Stored as it is when compressing did not help.
		const std::string& stored = fCompressed.size() < fChunk.size()
			? fCompressed : fChunk;
		// Stored as size minus one so that a full 65536-byte chunk fits in 16 bits as 65535. The
		// chunk is not empty here, so the subtraction cannot wrap.
		fChunkSizes.push_back((uint16_t)(stored.size() - 1));
		ok = _Write(stored.data(), stored.size());
	}
	fChunk.clear();
	return ok;
}


bool
HeapWriter::_Write(const void* data, size_t size)
{
	const char* bytes = (const char*)data;
	while (size > 0) {
		// pwrite may take fewer bytes than asked; advancing fCompressedSize by what was written
		// keeps the position right for the rest.
		ssize_t written = pwrite(fFD, bytes, size,
			(off_t)(fHeapOffset + fCompressedSize));
		if (written < 0) {
			if (errno == EINTR)
				continue;
			fError = strerror(errno);
			return false;
		}
		bytes += written;
		size -= written;
		fCompressedSize += written;
	}
	return true;
}


bool
HeapWriter::Finish()
{
	if (!_FlushChunk())
		return false;
	// Uncompressed chunks other than the last all have the full size, so no table is needed to
	// find them.
	if (fCompression == kQPKGCompressionNone)
		return true;

	// Every chunk but the last has an entry.
	if (!fChunkSizes.empty())
		fChunkSizes.pop_back();
	std::string table;
	table.reserve(fChunkSizes.size() * 2);
	for (uint16_t size : fChunkSizes) {
		table += (char)(size >> 8);
		table += (char)(size & 0xff);
	}
	return _Write(table.data(), table.size());
}

}	// namespace mkqpkg
