/*
 * Decompresses zlib data, either in one call on whole buffers or through streams built by
 * create_decompressing_stream. Input and output streams differ just in the flag handed to that
 * template. Library errors pass through _TranslateZlibError, which YZlibDecompressingStream uses
 * too, so both ways report the same statuses.
 */
#include "compression/YZlibCompressionAlgorithm.h"

#include "compression/YZlibDecompressingStream.h"
#include "compression/YZlibDecompressionParameters.h"
#include "compression/decompressing_stream_factory.h"

#include <errno.h>
#include <zlib.h>


YZlibCompressionAlgorithm::YZlibCompressionAlgorithm()
{
}


YZlibCompressionAlgorithm::~YZlibCompressionAlgorithm()
{
}


status_t
YZlibCompressionAlgorithm::CreateDecompressingInputStream(YDataIO* input,
	const YDecompressionParameters* parameters, YDataIO*& _stream)
{
	return create_decompressing_stream<YZlibDecompressingStream,
		YZlibDecompressionParameters>(input, true, parameters, _stream);
}


status_t
YZlibCompressionAlgorithm::CreateDecompressingOutputStream(YDataIO* output,
	const YDecompressionParameters* parameters, YDataIO*& _stream)
{
	return create_decompressing_stream<YZlibDecompressingStream,
		YZlibDecompressionParameters>(output, false, parameters, _stream);
}


status_t
YZlibCompressionAlgorithm::DecompressBuffer(const void* input,
	size_t inputSize, void* output, size_t outputSize,
	size_t& _uncompressedSize, const YDecompressionParameters*)
{
	// zlib counts in uLong; a chunk never comes near its limit, but a size
	// that does not fit must not be cut silently.
	if ((uLong)inputSize != inputSize || (uLongf)outputSize != outputSize)
		return STATUS_BAD_VALUE;
	// Goes in as the room in `output` and comes back as the number of bytes written, which may be
	// less. The caller's size is set only on success.
	uLongf produced = (uLongf)outputSize;
	int result = uncompress((Bytef*)output, &produced, (const Bytef*)input,
		(uLong)inputSize);
	if (result != Z_OK)
		return _TranslateZlibError(result);
	_uncompressedSize = (size_t)produced;
	return STATUS_OK;
}


status_t
YZlibCompressionAlgorithm::_TranslateZlibError(int error)
{
	switch (error) {
		case Z_OK:
			return STATUS_OK;
		// zlib leaves the cause in errno here, so the translation has to come before any other
		// call that could change it.
		case Z_ERRNO:
			return (status_t)errno;
		case Z_STREAM_ERROR:
			return STATUS_BAD_VALUE;
		case Z_DATA_ERROR:
			return STATUS_BAD_DATA;
		case Z_MEM_ERROR:
			return STATUS_NO_MEMORY;
		// From uncompress this means the output had too little room. The streams do not pass this
		// code on, since ProcessStep takes it as a step without progress.
		case Z_BUF_ERROR:
			return STATUS_BUFFER_OVERFLOW;
		case Z_VERSION_ERROR:
			return STATUS_BAD_VALUE;
		default:
			return STATUS_ERROR;
	}
}
