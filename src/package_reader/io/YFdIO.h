// A positioned stream over a descriptor of the loader's file calls.
#ifndef PACKAGE_READER_Y_FD_IO_H
#define PACKAGE_READER_Y_FD_IO_H

#include "io/YPositionIO.h"

class YFdIO : public YPositionIO {
public:
	YFdIO();
	// With keepFD the stream owns the descriptor and closes it.
	YFdIO(int fd, bool keepFD);
	virtual ~YFdIO();

	int FD() const { return fFD; }
	void SetTo(int fd, bool keepFD);
	void Unset();

	virtual ssize_t Read(void* buffer, size_t size);
	virtual ssize_t Write(const void* buffer, size_t size);
	virtual ssize_t ReadAt(off_t position, void* buffer, size_t size);
	virtual ssize_t WriteAt(off_t position, const void* buffer, size_t size);
	virtual off_t Seek(off_t position, uint32 seekMode);
	virtual off_t Position() const;
	virtual status_t SetSize(off_t size);
	virtual status_t GetSize(off_t* size);

private:
	YFdIO(const YFdIO&);
	YFdIO& operator=(const YFdIO&);

	int fFD;
	bool fOwnsFD;
};

#endif
