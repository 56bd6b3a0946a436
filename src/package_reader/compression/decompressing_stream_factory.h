// Makes and starts a decompressing stream of one kind, buffered by the
// parameters' buffer size (the default without parameters).
#ifndef PACKAGE_READER_DECOMPRESSING_STREAM_FACTORY_H
#define PACKAGE_READER_DECOMPRESSING_STREAM_FACTORY_H

#include <new>

#include "compression/stream_buffer_size.h"

template<typename Stream, typename Parameters>
static status_t
create_decompressing_stream(YDataIO* io, bool isInput,
	const YDecompressionParameters* parameters, YDataIO*& _stream)
{
	if (io == nullptr)
		return STATUS_BAD_VALUE;
	// The caller hands the parameters of this algorithm.
	size_t bufferSize = parameters != nullptr
		? static_cast<const Parameters*>(parameters)->BufferSize()
		: kDefaultStreamBufferSize;
	Stream* stream = new(std::nothrow) Stream(io, isInput, bufferSize);
	if (stream == nullptr)
		return STATUS_NO_MEMORY;
	status_t status = stream->Init();
	if (status != STATUS_OK) {
		delete stream;
		return status;
	}
	_stream = stream;
	return STATUS_OK;
}

#endif
