/*
 * Moves data through a decompressor step by step, between a caller and another stream. Init has to
 * succeed first, since Read and Write both need its buffer and the started decompressor. An input
 * stream keeps compressed bytes in the buffer, an output stream decompressed ones. Once a step
 * sets fStreamEnd, neither direction runs the decompressor again.
 */
#include "compression/YDecompressingStream.h"

#include <stdlib.h>


YDecompressingStream::YDecompressingStream(YDataIO* io, bool isInput,
	size_t bufferSize)
	:
	fIO(io),
	fIsInput(isInput),
	fBufferSize(bufferSize),
	fBuffer(nullptr),
	fBufferStart(0),
	fBufferEnd(0),
	fInputEnd(false),
	fStreamEnd(false)
{
}


YDecompressingStream::~YDecompressingStream()
{
	free(fBuffer);
}


status_t
YDecompressingStream::Init()
{
	fBuffer = (uint8*)malloc(fBufferSize);
	if (fBuffer == nullptr)
		return STATUS_NO_MEMORY;
	return StartDecompressor();
}


ssize_t
YDecompressingStream::Read(void* buffer, size_t size)
{
	if (!fIsInput)
		return STATUS_NOT_ALLOWED;
	size_t produced = 0;
	while (produced < size && !fStreamEnd) {
		// Refills only when the buffered bytes are used up, as a read overwrites the buffer from
		// its start. After a read of 0 bytes, steps go on with empty input to drain what the
		// decompressor still holds.
		if (fBufferStart == fBufferEnd && !fInputEnd) {
			ssize_t bytesRead = fIO->Read(fBuffer, fBufferSize);
			if (bytesRead < 0)
				return bytesRead;
			fBufferStart = 0;
			fBufferEnd = (size_t)bytesRead;
			fInputEnd = bytesRead == 0;
		}
		size_t consumed = 0;
		size_t made = 0;
		status_t status = ProcessStep(fBuffer + fBufferStart,
			fBufferEnd - fBufferStart, consumed, (uint8*)buffer + produced,
			size - produced, made, fStreamEnd);
		if (status != STATUS_OK)
			return status;
		fBufferStart += consumed;
		produced += made;
		// The compressed stream stops short of its end.
		if (fInputEnd && consumed == 0 && made == 0 && !fStreamEnd)
			return produced > 0 ? (ssize_t)produced : STATUS_BAD_DATA;
	}
	// Less than `size` only when the compressed stream has ended; later calls then return 0.
	return (ssize_t)produced;
}


ssize_t
YDecompressingStream::Write(const void* buffer, size_t size)
{
	if (fIsInput)
		return STATUS_NOT_ALLOWED;
	const uint8* input = (const uint8*)buffer;
	size_t used = 0;
	while (!fStreamEnd) {
		size_t consumed = 0;
		size_t made = 0;
		// Runs at least once even for an empty write. With a 4096-byte buffer, a step making 4096
		// bytes calls for another round; one making 100 with all input used is the last.
		status_t status = ProcessStep(input + used, size - used, consumed,
			fBuffer, fBufferSize, made, fStreamEnd);
		if (status != STATUS_OK)
			return status;
		used += consumed;
		if (made > 0) {
			status = fIO->WriteExactly(fBuffer, made);
			if (status != STATUS_OK)
				return status;
		}
		// Done when the input is used up and the output buffer was not
		// filled (nothing more is pending).
		if (used == size && made < fBufferSize)
			break;
	}
	// Bytes after the end of the compressed stream are not taken.
	return (ssize_t)used;
}
