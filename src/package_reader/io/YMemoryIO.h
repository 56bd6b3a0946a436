// A positioned stream over a fixed buffer of the caller's; read-only when
// made from a const buffer.
#ifndef PACKAGE_READER_Y_MEMORY_IO_H
#define PACKAGE_READER_Y_MEMORY_IO_H

#include "io/YPositionIO.h"

class YMemoryIO : public YPositionIO {
public:
	YMemoryIO(void* buffer, size_t length);
	YMemoryIO(const void* buffer, size_t length);
	virtual ~YMemoryIO();

	virtual ssize_t ReadAt(off_t position, void* buffer, size_t size);
	virtual ssize_t WriteAt(off_t position, const void* buffer, size_t size);
	virtual off_t Seek(off_t position, uint32 seekMode);
	virtual off_t Position() const;
	virtual status_t SetSize(off_t size);

private:
	bool fReadOnly;
	uint8* fBuffer;
	size_t fLength;
	size_t fBufferSize;
	off_t fPosition;
};

#endif
