/*
 * Supplies defaults for a stream that overrides only what it supports, and builds the exact
 * transfers on the virtual Read and Write.
 */
#include "io/YDataIO.h"

#include "io/exact_transfer.h"


YDataIO::YDataIO()
{
}


YDataIO::~YDataIO()
{
}


ssize_t
YDataIO::Read(void*, size_t)
{
	return STATUS_OPERATION_NOT_SUPPORTED;
}


ssize_t
YDataIO::Write(const void*, size_t)
{
	return STATUS_OPERATION_NOT_SUPPORTED;
}


status_t
YDataIO::Flush()
{
	return STATUS_OK;
}


status_t
YDataIO::ReadExactly(void* buffer, size_t size, size_t* _bytesRead)
{
	uint8* bytes = (uint8*)buffer;
	// Each step resumes after the bytes already done: if 30 of 100 arrive, the next Read asks for
	// 70 at bytes + 30.
	return transfer_exactly(size, _bytesRead, STATUS_PARTIAL_READ,
		[&](size_t done) { return Read(bytes + done, size - done); });
}


status_t
YDataIO::WriteExactly(const void* buffer, size_t size, size_t* _bytesWritten)
{
	const uint8* bytes = (const uint8*)buffer;
	return transfer_exactly(size, _bytesWritten, STATUS_PARTIAL_WRITE,
		[&](size_t done) { return Write(bytes + done, size - done); });
}


void YDataIO::_ReservedDataIO1() {}
void YDataIO::_ReservedDataIO2() {}
void YDataIO::_ReservedDataIO3() {}
