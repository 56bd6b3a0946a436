/*
 * Answers each operation with STATUS_OPERATION_NOT_SUPPORTED, so a subclass overrides just the
 * ones it offers and callers can probe for the rest by status. The arguments are ignored, null
 * ones included.
 */
#include "compression/YCompressionAlgorithm.h"


YCompressionAlgorithm::YCompressionAlgorithm()
{
}


YCompressionAlgorithm::~YCompressionAlgorithm()
{
}


status_t
YCompressionAlgorithm::CreateCompressingInputStream(YDataIO*,
	const YCompressionParameters*, YDataIO*&)
{
	return STATUS_OPERATION_NOT_SUPPORTED;
}


status_t
YCompressionAlgorithm::CreateCompressingOutputStream(YDataIO*,
	const YCompressionParameters*, YDataIO*&)
{
	return STATUS_OPERATION_NOT_SUPPORTED;
}


status_t
YCompressionAlgorithm::CreateDecompressingInputStream(YDataIO*,
	const YDecompressionParameters*, YDataIO*&)
{
	return STATUS_OPERATION_NOT_SUPPORTED;
}


status_t
YCompressionAlgorithm::CreateDecompressingOutputStream(YDataIO*,
	const YDecompressionParameters*, YDataIO*&)
{
	return STATUS_OPERATION_NOT_SUPPORTED;
}


status_t
YCompressionAlgorithm::CompressBuffer(const void*, size_t, void*, size_t,
	size_t&, const YCompressionParameters*)
{
	return STATUS_OPERATION_NOT_SUPPORTED;
}


// The size reference is left as the caller had it, so it holds no result after this status. The
// stream makers above likewise leave the stream reference unset.
status_t
YCompressionAlgorithm::DecompressBuffer(const void*, size_t, void*, size_t,
	size_t&, const YDecompressionParameters*)
{
	return STATUS_OPERATION_NOT_SUPPORTED;
}
