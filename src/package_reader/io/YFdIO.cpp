/*
 * Maps the stream operations onto POSIX descriptor calls. The current position is the descriptor's
 * own, so Read, Write, Seek and Position share it with other users of that descriptor. Unset is
 * the one place that closes, and both SetTo and the destructor go through it.
 */
#include "io/YFdIO.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>


YFdIO::YFdIO()
	:
	fFD(-1),
	fOwnsFD(false)
{
}


YFdIO::YFdIO(int fd, bool keepFD)
	:
	fFD(fd),
	fOwnsFD(keepFD)
{
}


YFdIO::~YFdIO()
{
	Unset();
}


void
YFdIO::SetTo(int fd, bool keepFD)
{
	Unset();
	fFD = fd;
	fOwnsFD = keepFD;
}


void
YFdIO::Unset()
{
	if (fOwnsFD && fFD >= 0)
		close(fFD);
	fFD = -1;
	// Clearing the ownership with the descriptor makes a second Unset harmless.
	fOwnsFD = false;
}


// The file calls return -1 with the status in errno.
static inline ssize_t
count_or_errno(ssize_t result)
{
	return result < 0 ? (ssize_t)errno : result;
}


ssize_t
YFdIO::Read(void* buffer, size_t size)
{
	return count_or_errno(read(fFD, buffer, size));
}


ssize_t
YFdIO::Write(const void* buffer, size_t size)
{
	return count_or_errno(write(fFD, buffer, size));
}


ssize_t
YFdIO::ReadAt(off_t position, void* buffer, size_t size)
{
	// pread takes its own position and leaves the descriptor's where it was.
	return count_or_errno(pread(fFD, buffer, size, position));
}


ssize_t
YFdIO::WriteAt(off_t position, const void* buffer, size_t size)
{
	return count_or_errno(pwrite(fFD, buffer, size, position));
}


off_t
YFdIO::Seek(off_t position, uint32 seekMode)
{
	return count_or_errno(lseek(fFD, position, (int)seekMode));
}


off_t
YFdIO::Position() const
{
	return count_or_errno(lseek(fFD, 0, SEEK_CUR));
}


status_t
YFdIO::SetSize(off_t size)
{
	return ftruncate(fFD, size) < 0 ? (status_t)errno : STATUS_OK;
}


status_t
YFdIO::GetSize(off_t* size)
{
	if (size == nullptr)
		return STATUS_BAD_VALUE;
	struct stat info;
	// fstat gives the size without moving the position, unlike the seeking done by the base class.
	if (fstat(fFD, &info) < 0)
		return (status_t)errno;
	*size = info.st_size;
	return STATUS_OK;
}
