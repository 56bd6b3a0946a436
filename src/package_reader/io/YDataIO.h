// A sequential byte stream. Counts are signed: a non-negative byte count,
// or a negative status code.
#ifndef PACKAGE_READER_Y_DATA_IO_H
#define PACKAGE_READER_Y_DATA_IO_H

#include <SupportDefs.h>
#include <support/status.h>

class YDataIO {
public:
	YDataIO();
	virtual ~YDataIO();

	virtual ssize_t Read(void* buffer, size_t size);
	virtual ssize_t Write(const void* buffer, size_t size);
	virtual status_t Flush();

	// Repeat Read (Write) until `size` bytes are done; the out-parameter
	// receives the bytes done also on failure.
	status_t ReadExactly(void* buffer, size_t size,
		size_t* _bytesRead = nullptr);
	status_t WriteExactly(const void* buffer, size_t size,
		size_t* _bytesWritten = nullptr);

private:
	// Room for later operations without changing the table's layout.
	virtual void _ReservedDataIO1();
	virtual void _ReservedDataIO2();
	virtual void _ReservedDataIO3();
};

#endif
