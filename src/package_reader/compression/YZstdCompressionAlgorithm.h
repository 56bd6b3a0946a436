// zstd: one-shot decompression of complete zstd frames (package heap
// chunks). Compressing is not offered.
// Streams decompress through another stream.
#ifndef PACKAGE_READER_Y_ZSTD_COMPRESSION_ALGORITHM_H
#define PACKAGE_READER_Y_ZSTD_COMPRESSION_ALGORITHM_H

#include "compression/YCompressionAlgorithm.h"

class YZstdCompressionAlgorithm : public YCompressionAlgorithm {
public:
	YZstdCompressionAlgorithm();
	virtual ~YZstdCompressionAlgorithm();

	virtual status_t CreateDecompressingInputStream(YDataIO* input,
		const YDecompressionParameters* parameters, YDataIO*& _stream);
	virtual status_t CreateDecompressingOutputStream(YDataIO* output,
		const YDecompressionParameters* parameters, YDataIO*& _stream);

	virtual status_t DecompressBuffer(const void* input, size_t inputSize,
		void* output, size_t outputSize, size_t& _uncompressedSize,
		const YDecompressionParameters* parameters = nullptr);

	// The status for a zstd error code (ZSTD_getErrorCode).
	static status_t _TranslateZstdError(int errorCode);
};

#endif
