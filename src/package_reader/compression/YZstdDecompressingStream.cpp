/*
 * Supplies the zstd decompressor behind YDecompressingStream. One context, created by
 * StartDecompressor, carries the state from step to step, and the stream ends with the first
 * completed frame.
 */
#include "compression/YZstdDecompressingStream.h"

#include <zstd.h>
#include <zstd_errors.h>

#include "compression/YZstdCompressionAlgorithm.h"


YZstdDecompressingStream::YZstdDecompressingStream(YDataIO* io, bool isInput,
	size_t bufferSize)
	:
	YDecompressingStream(io, isInput, bufferSize),
	fStream(nullptr)
{
}


YZstdDecompressingStream::~YZstdDecompressingStream()
{
	if (fStream != nullptr)
		ZSTD_freeDStream(fStream);
}


status_t
YZstdDecompressingStream::StartDecompressor()
{
	fStream = ZSTD_createDStream();
	if (fStream == nullptr)
		return STATUS_NO_MEMORY;
	size_t result = ZSTD_initDStream(fStream);
	// The context stays in fStream on failure, and the destructor frees it.
	if (ZSTD_isError(result))
		return YZstdCompressionAlgorithm::_TranslateZstdError(
			ZSTD_getErrorCode(result));
	return STATUS_OK;
}


status_t
YZstdDecompressingStream::ProcessStep(const void* input, size_t inputSize,
	size_t& _consumed, void* output, size_t outputSize, size_t& _produced,
	bool& _streamEnd)
{
	// The last field is the position, starting at 0. zstd moves it forward, so afterwards it
	// equals the bytes used or made in this step.
	ZSTD_inBuffer in = {input, inputSize, 0};
	ZSTD_outBuffer out = {output, outputSize, 0};
	size_t result = ZSTD_decompressStream(fStream, &out, &in);
	_consumed = in.pos;
	_produced = out.pos;
	if (ZSTD_isError(result))
		return YZstdCompressionAlgorithm::_TranslateZstdError(
			ZSTD_getErrorCode(result));
	// 0: a frame is complete and everything it holds was flushed.
	if (result == 0)
		_streamEnd = true;
	return STATUS_OK;
}
