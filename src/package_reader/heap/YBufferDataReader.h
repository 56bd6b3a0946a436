// A data reader over bytes in memory (not owned).
#ifndef PACKAGE_READER_Y_BUFFER_DATA_READER_H
#define PACKAGE_READER_Y_BUFFER_DATA_READER_H

#include "heap/YAbstractBufferedDataReader.h"

// Keeps just the pointer and size, so the bytes must stay valid for as long as reads are made.
class YBufferDataReader : public YAbstractBufferedDataReader {
public:
	YBufferDataReader(const void* data, size_t size);
	virtual ~YBufferDataReader();

	void SetTo(const void* data, size_t size);

	virtual status_t ReadData(off_t offset, void* buffer, size_t size);
	virtual status_t ReadDataToOutput(off_t offset, size_t size,
		YDataIO* output);

private:
	// Negative offsets give STATUS_BAD_VALUE, ranges running past fSize STATUS_ERROR.
	status_t _CheckRange(off_t offset, size_t size) const;

	const void* fData;
	size_t fSize;
};

#endif
