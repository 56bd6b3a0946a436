// A positioned stream over a heap buffer that grows with what is written.
#ifndef PACKAGE_READER_Y_MALLOC_IO_H
#define PACKAGE_READER_Y_MALLOC_IO_H

#include "io/YPositionIO.h"

class YMallocIO : public YPositionIO {
public:
	YMallocIO();
	virtual ~YMallocIO();

	virtual ssize_t ReadAt(off_t position, void* buffer, size_t size);
	virtual ssize_t WriteAt(off_t position, const void* buffer, size_t size);
	virtual off_t Seek(off_t position, uint32 seekMode);
	virtual off_t Position() const;
	virtual status_t SetSize(off_t size);

	// Allocations are made in multiples of the block size (0 means 1).
	void SetBlockSize(size_t blockSize);
	const void* Buffer() const { return fData; }
	size_t BufferLength() const { return fLength; }

private:
	YMallocIO(const YMallocIO&);
	YMallocIO& operator=(const YMallocIO&);

	size_t fBlockSize;
	size_t fMallocSize;
	size_t fLength;
	uint8* fData;
	off_t fPosition;
};

#endif
