// A stream that decompresses through another: as an input stream, Read
// returns the decompressed bytes of what it reads from the other stream;
// as an output stream, Write decompresses what it is given and writes the
// result to the other stream. Subclasses run one decompressor step.
#ifndef PACKAGE_READER_Y_DECOMPRESSING_STREAM_H
#define PACKAGE_READER_Y_DECOMPRESSING_STREAM_H

#include "io/YDataIO.h"

class YDecompressingStream : public YDataIO {
public:
	// The other stream is not owned.
	YDecompressingStream(YDataIO* io, bool isInput, size_t bufferSize);
	virtual ~YDecompressingStream();

	// Allocates the buffer and starts the decompressor.
	status_t Init();

	virtual ssize_t Read(void* buffer, size_t size);
	virtual ssize_t Write(const void* buffer, size_t size);

protected:
	virtual status_t StartDecompressor() = 0;
	// Decompresses from `input` into `output`; reports what was used and
	// made, and whether the compressed stream has ended.
	virtual status_t ProcessStep(const void* input, size_t inputSize,
		size_t& _consumed, void* output, size_t outputSize,
		size_t& _produced, bool& _streamEnd) = 0;

private:
	YDecompressingStream(const YDecompressingStream&);
	YDecompressingStream& operator=(const YDecompressingStream&);

	YDataIO* fIO;
	bool fIsInput;
	size_t fBufferSize;
	uint8* fBuffer;
	size_t fBufferStart;
	size_t fBufferEnd;
	bool fInputEnd;
	bool fStreamEnd;
};

#endif
