/*
 * Builds sequential reads and writes from the positioned ones that subclasses supply. Read and
 * Write fetch the position, transfer there and then seek forward, so these steps are not atomic
 * and concurrent users need their own locking.
 */
#include "io/YPositionIO.h"

#include "io/exact_transfer.h"


YPositionIO::YPositionIO()
{
}


YPositionIO::~YPositionIO()
{
}


ssize_t
YPositionIO::Read(void* buffer, size_t size)
{
	ssize_t result = ReadAt(Position(), buffer, size);
	// Advances by the bytes really moved; errors and empty transfers leave the position alone.
	if (result > 0)
		Seek(result, kSeekFromCurrent);
	return result;
}


ssize_t
YPositionIO::Write(const void* buffer, size_t size)
{
	ssize_t result = WriteAt(Position(), buffer, size);
	if (result > 0)
		Seek(result, kSeekFromCurrent);
	return result;
}


status_t
YPositionIO::SetSize(off_t)
{
	return STATUS_ERROR;
}


status_t
YPositionIO::GetSize(off_t* size)
{
	if (size == nullptr)
		return STATUS_BAD_VALUE;

	// Seeking is how a generic stream tells its size; the position is put
	// back afterwards.
	off_t position = Position();
	if (position < 0)
		return (status_t)position;
	// For a stream of 100 bytes at position 10, this gives 100, and the seek below returns to 10.
	off_t end = Seek(0, kSeekFromEnd);
	if (end < 0)
		return (status_t)end;
	*size = end;
	off_t back = Seek(position, kSeekFromStart);
	// A position that was not restored counts as failure, although *size is already set by then.
	if (back != position)
		return back < 0 ? (status_t)back : STATUS_ERROR;
	return STATUS_OK;
}


status_t
YPositionIO::ReadAtExactly(off_t position, void* buffer, size_t size,
	size_t* _bytesRead)
{
	uint8* bytes = (uint8*)buffer;
	return transfer_exactly(size, _bytesRead, STATUS_PARTIAL_READ,
		[&](size_t done) {
			// ReadAt takes an absolute position, so it must advance along with the buffer.
			return ReadAt(position + (off_t)done, bytes + done, size - done);
		});
}


status_t
YPositionIO::WriteAtExactly(off_t position, const void* buffer, size_t size,
	size_t* _bytesWritten)
{
	const uint8* bytes = (const uint8*)buffer;
	return transfer_exactly(size, _bytesWritten, STATUS_PARTIAL_WRITE,
		[&](size_t done) {
			return WriteAt(position + (off_t)done, bytes + done, size - done);
		});
}


void YPositionIO::_ReservedPositionIO1() {}
void YPositionIO::_ReservedPositionIO2() {}
void YPositionIO::_ReservedPositionIO3() {}
