// zstd frames decompressed through another stream.
#ifndef PACKAGE_READER_Y_ZSTD_DECOMPRESSING_STREAM_H
#define PACKAGE_READER_Y_ZSTD_DECOMPRESSING_STREAM_H

#include "compression/YDecompressingStream.h"

// Declares the zstd variant of the decompressing stream; naming the context struct here spares
// users of the class from including zstd.h.
struct ZSTD_DCtx_s;

class YZstdDecompressingStream : public YDecompressingStream {
public:
	YZstdDecompressingStream(YDataIO* io, bool isInput, size_t bufferSize);
	virtual ~YZstdDecompressingStream();

protected:
	virtual status_t StartDecompressor();
	virtual status_t ProcessStep(const void* input, size_t inputSize,
		size_t& _consumed, void* output, size_t outputSize,
		size_t& _produced, bool& _streamEnd);

private:
	// Owned; null until StartDecompressor has created it.
	ZSTD_DCtx_s* fStream;
};

#endif
