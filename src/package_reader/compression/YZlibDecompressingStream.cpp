/*
 * Supplies the zlib decompressor behind YDecompressingStream. StartDecompressor sets up fStream
 * once, and each ProcessStep points it at new buffers while zlib's own state carries over between
 * steps. The destructor releases that state.
 */
#include "compression/YZlibDecompressingStream.h"

#include <string.h>

#include "compression/YZlibCompressionAlgorithm.h"

// 15 bits of window, plus 32: zlib and gzip headers are both accepted.
static const int kWindowBits = 47;


YZlibDecompressingStream::YZlibDecompressingStream(YDataIO* io, bool isInput,
	size_t bufferSize)
	:
	YDecompressingStream(io, isInput, bufferSize),
	fStarted(false)
{
	// Zeroed allocator fields tell zlib to use its default allocation functions; inflateInit2_
	// reads them.
	memset(&fStream, 0, sizeof(fStream));
}


YZlibDecompressingStream::~YZlibDecompressingStream()
{
	// Without a successful start there is no inflate state to release.
	if (fStarted)
		inflateEnd(&fStream);
}


status_t
YZlibDecompressingStream::StartDecompressor()
{
	int result = inflateInit2_(&fStream, kWindowBits, ZLIB_VERSION,
		(int)sizeof(z_stream));
	if (result != Z_OK)
		return YZlibCompressionAlgorithm::_TranslateZlibError(result);
	fStarted = true;
	return STATUS_OK;
}


status_t
YZlibDecompressingStream::ProcessStep(const void* input, size_t inputSize,
	size_t& _consumed, void* output, size_t outputSize, size_t& _produced,
	bool& _streamEnd)
{
	// zlib counts in 32 bits.
	uInt inputCount = inputSize > 0x40000000 ? 0x40000000 : (uInt)inputSize;
	// Larger buffers are handled in parts: of 3 GiB, one step offers 1 GiB, and the caller comes
	// back with the rest.
	uInt outputCount = outputSize > 0x40000000
		? 0x40000000 : (uInt)outputSize;
	fStream.next_in = (Bytef*)input;
	fStream.avail_in = inputCount;
	fStream.next_out = (Bytef*)output;
	fStream.avail_out = outputCount;
	int result = inflate(&fStream, Z_NO_FLUSH);
	// zlib counts the avail fields down, so the difference is what was used: 4096 bytes offered
	// with 96 left gives 4000.
	_consumed = inputCount - fStream.avail_in;
	_produced = outputCount - fStream.avail_out;
	if (result == Z_STREAM_END) {
		_streamEnd = true;
		return STATUS_OK;
	}
	// No progress possible is not an error here: the caller brings more.
	if (result == Z_OK || result == Z_BUF_ERROR)
		return STATUS_OK;
	return YZlibCompressionAlgorithm::_TranslateZlibError(result);
}
