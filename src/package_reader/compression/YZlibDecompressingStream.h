// zlib or gzip data decompressed through another stream (the header kind
// is detected).
#ifndef PACKAGE_READER_Y_ZLIB_DECOMPRESSING_STREAM_H
#define PACKAGE_READER_Y_ZLIB_DECOMPRESSING_STREAM_H

#include <zlib.h>

#include "compression/YDecompressingStream.h"

class YZlibDecompressingStream : public YDecompressingStream {
public:
	YZlibDecompressingStream(YDataIO* io, bool isInput, size_t bufferSize);
	virtual ~YZlibDecompressingStream();

protected:
	virtual status_t StartDecompressor();
	virtual status_t ProcessStep(const void* input, size_t inputSize,
		size_t& _consumed, void* output, size_t outputSize,
		size_t& _produced, bool& _streamEnd);

private:
	z_stream fStream;
	bool fStarted;
};

#endif
