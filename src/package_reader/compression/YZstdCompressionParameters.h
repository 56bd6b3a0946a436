// Level and buffer size for zstd compression.
#ifndef PACKAGE_READER_Y_ZSTD_COMPRESSION_PARAMETERS_H
#define PACKAGE_READER_Y_ZSTD_COMPRESSION_PARAMETERS_H

#include "compression/YCompressionParameters.h"
#include "compression/stream_buffer_size.h"

class YZstdCompressionParameters : public YCompressionParameters {
public:
	explicit YZstdCompressionParameters(int compressionLevel)
		:
		fCompressionLevel(compressionLevel),
		fBufferSize(kDefaultStreamBufferSize)
	{
	}
	// Out of line: the class's table lives with the loader code that
	// deletes its objects.
	virtual ~YZstdCompressionParameters();

	int CompressionLevel() const { return fCompressionLevel; }
	void SetCompressionLevel(int level) { fCompressionLevel = level; }
	size_t BufferSize() const { return fBufferSize; }
	void SetBufferSize(size_t size)
		{ fBufferSize = clamp_stream_buffer_size(size); }

private:
	int fCompressionLevel;
	size_t fBufferSize;
};

#endif
