// Buffer sizes of the streaming (de)compressors: 4 KiB unless set, and
// always between 1 KiB and 1 MiB.
#ifndef PACKAGE_READER_STREAM_BUFFER_SIZE_H
#define PACKAGE_READER_STREAM_BUFFER_SIZE_H

#include <SupportDefs.h>

static const size_t kDefaultStreamBufferSize = 4096;
static const size_t kMinStreamBufferSize = 1024;
static const size_t kMaxStreamBufferSize = 1024 * 1024;

static inline size_t
clamp_stream_buffer_size(size_t size)
{
	return max_c(kMinStreamBufferSize, min_c(size, kMaxStreamBufferSize));
}

#endif
