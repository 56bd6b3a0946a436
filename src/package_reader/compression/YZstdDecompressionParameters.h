// What the zstd decompressing streams buffer through.
#ifndef PACKAGE_READER_Y_ZSTD_DECOMPRESSION_PARAMETERS_H
#define PACKAGE_READER_Y_ZSTD_DECOMPRESSION_PARAMETERS_H

#include "compression/YDecompressionParameters.h"
#include "compression/stream_buffer_size.h"

class YZstdDecompressionParameters : public YDecompressionParameters {
public:
	YZstdDecompressionParameters()
		:
		fBufferSize(kDefaultStreamBufferSize)
	{
	}
	// Out of line: the class's table lives with the loader code that
	// deletes its objects.
	virtual ~YZstdDecompressionParameters();

	size_t BufferSize() const { return fBufferSize; }
	void SetBufferSize(size_t size)
		{ fBufferSize = clamp_stream_buffer_size(size); }

private:
	size_t fBufferSize;
};

#endif
