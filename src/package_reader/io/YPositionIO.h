// A byte stream with a position: positioned reads and writes, seeking and
// a size.
#ifndef PACKAGE_READER_Y_POSITION_IO_H
#define PACKAGE_READER_Y_POSITION_IO_H

#include "io/YDataIO.h"

// Seek modes.
enum {
	// These values match SEEK_SET, SEEK_CUR and SEEK_END; YFdIO passes them to lseek unchanged.
	kSeekFromStart = 0,
	kSeekFromCurrent = 1,
	kSeekFromEnd = 2,
};

// A subclass must supply ReadAt, WriteAt, Seek and Position; the rest has defaults built on them
// or, for SetSize, one that fails.
class YPositionIO : public YDataIO {
public:
	YPositionIO();
	virtual ~YPositionIO();

	virtual ssize_t Read(void* buffer, size_t size);
	virtual ssize_t Write(const void* buffer, size_t size);

	virtual ssize_t ReadAt(off_t position, void* buffer, size_t size) = 0;
	virtual ssize_t WriteAt(off_t position, const void* buffer,
		size_t size) = 0;

	// Returns the new position, or a negative status, which GetSize relies on to detect failure.
	virtual off_t Seek(off_t position, uint32 seekMode) = 0;
	virtual off_t Position() const = 0;

	virtual status_t SetSize(off_t size);
	virtual status_t GetSize(off_t* size);

	status_t ReadAtExactly(off_t position, void* buffer, size_t size,
		size_t* _bytesRead = nullptr);
	status_t WriteAtExactly(off_t position, const void* buffer, size_t size,
		size_t* _bytesWritten = nullptr);

private:
	virtual void _ReservedPositionIO1();
	virtual void _ReservedPositionIO2();
	virtual void _ReservedPositionIO3();
};

#endif
