// Level, buffer size and container format for zlib compression.
#ifndef PACKAGE_READER_Y_ZLIB_COMPRESSION_PARAMETERS_H
#define PACKAGE_READER_Y_ZLIB_COMPRESSION_PARAMETERS_H

#include "compression/YCompressionParameters.h"
#include "compression/stream_buffer_size.h"

class YZlibCompressionParameters : public YCompressionParameters {
public:
	explicit YZlibCompressionParameters(int compressionLevel)
		:
		fCompressionLevel(compressionLevel),
		fBufferSize(kDefaultStreamBufferSize),
		fGzipFormat(false)
	{
	}
	// Out of line: the class's table lives with the loader code that
	// deletes its objects.
	virtual ~YZlibCompressionParameters();

	int CompressionLevel() const { return fCompressionLevel; }
	void SetCompressionLevel(int level) { fCompressionLevel = level; }
	size_t BufferSize() const { return fBufferSize; }
	void SetBufferSize(size_t size)
		{ fBufferSize = clamp_stream_buffer_size(size); }
	bool IsGzipFormat() const { return fGzipFormat; }
	void SetGzipFormat(bool gzipFormat) { fGzipFormat = gzipFormat; }

private:
	int fCompressionLevel;
	size_t fBufferSize;
	bool fGzipFormat;
};

#endif
