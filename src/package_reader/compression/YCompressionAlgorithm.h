// A compression algorithm: streams that (de)compress through another
// stream, and one-shot buffer operations. The base class supports nothing.
#ifndef PACKAGE_READER_Y_COMPRESSION_ALGORITHM_H
#define PACKAGE_READER_Y_COMPRESSION_ALGORITHM_H

#include <SupportDefs.h>
#include <support/status.h>

// Lets callers decompress through a base pointer without knowing which library does the work. The
// stream methods wrap another stream and hand back a new one, while the buffer methods finish in a
// single call. Results come back through reference arguments, which mean something only when the
// status is STATUS_OK. Parameters are passed as base pointers, so a subclass has to be given the
// record type it expects.
class YCompressionParameters;
class YDataIO;
class YDecompressionParameters;

class YCompressionAlgorithm {
public:
	YCompressionAlgorithm();
	virtual ~YCompressionAlgorithm();

	virtual status_t CreateCompressingInputStream(YDataIO* input,
		const YCompressionParameters* parameters, YDataIO*& _stream);
	virtual status_t CreateCompressingOutputStream(YDataIO* output,
		const YCompressionParameters* parameters, YDataIO*& _stream);
	virtual status_t CreateDecompressingInputStream(YDataIO* input,
		const YDecompressionParameters* parameters, YDataIO*& _stream);
	virtual status_t CreateDecompressingOutputStream(YDataIO* output,
		const YDecompressionParameters* parameters, YDataIO*& _stream);

	virtual status_t CompressBuffer(const void* input, size_t inputSize,
		void* output, size_t outputSize, size_t& _compressedSize,
		const YCompressionParameters* parameters = nullptr);
	virtual status_t DecompressBuffer(const void* input, size_t inputSize,
		void* output, size_t outputSize, size_t& _uncompressedSize,
		const YDecompressionParameters* parameters = nullptr);
};

#endif
