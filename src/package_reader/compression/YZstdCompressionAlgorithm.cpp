/*
 * Decompresses zstd data, either in one call on whole buffers or through streams built by
 * create_decompressing_stream. The two stream methods differ just in the direction flag. zstd
 * error codes are mapped to statuses in _TranslateZstdError, which YZstdDecompressingStream
 * shares.
 */
#include "compression/YZstdCompressionAlgorithm.h"

#include "compression/YZstdDecompressingStream.h"
#include "compression/YZstdDecompressionParameters.h"
#include "compression/decompressing_stream_factory.h"

#include <zstd.h>
#include <zstd_errors.h>


YZstdCompressionAlgorithm::YZstdCompressionAlgorithm()
{
}


YZstdCompressionAlgorithm::~YZstdCompressionAlgorithm()
{
}


status_t
YZstdCompressionAlgorithm::CreateDecompressingInputStream(YDataIO* input,
	const YDecompressionParameters* parameters, YDataIO*& _stream)
{
	return create_decompressing_stream<YZstdDecompressingStream,
		YZstdDecompressionParameters>(input, true, parameters, _stream);
}


status_t
YZstdCompressionAlgorithm::CreateDecompressingOutputStream(YDataIO* output,
	const YDecompressionParameters* parameters, YDataIO*& _stream)
{
	return create_decompressing_stream<YZstdDecompressingStream,
		YZstdDecompressionParameters>(output, false, parameters, _stream);
}


status_t
YZstdCompressionAlgorithm::DecompressBuffer(const void* input,
	size_t inputSize, void* output, size_t outputSize,
	size_t& _uncompressedSize, const YDecompressionParameters*)
{
	// The result is either the decompressed size or an encoded error, both in one size_t. It has
	// to be tested with ZSTD_isError before it is used as a size.
	size_t result = ZSTD_decompress(output, outputSize, input, inputSize);
	if (ZSTD_isError(result))
		return _TranslateZstdError(ZSTD_getErrorCode(result));
	_uncompressedSize = result;
	return STATUS_OK;
}


status_t
YZstdCompressionAlgorithm::_TranslateZstdError(int errorCode)
{
	switch (errorCode) {
		case ZSTD_error_no_error:
			return STATUS_OK;
		case ZSTD_error_version_unsupported:
			return STATUS_BAD_VALUE;
		// Damaged frames and failed checksums are both the data's fault, so they share one status.
		case ZSTD_error_corruption_detected:
		case ZSTD_error_checksum_wrong:
			return STATUS_BAD_DATA;
		case ZSTD_error_dstSize_tooSmall:
			return STATUS_BUFFER_OVERFLOW;
		case ZSTD_error_seekableIO:
			return STATUS_BAD_VALUE;
		// Codes without a case of their own end here, including zstd's failure to allocate memory.
		default:
			return STATUS_ERROR;
	}
}
