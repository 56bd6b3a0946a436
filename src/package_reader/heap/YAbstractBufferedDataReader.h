// A data reader that can also hand its bytes to a stream; plain reads go
// through a memory stream over the caller's buffer.
#ifndef PACKAGE_READER_Y_ABSTRACT_BUFFERED_DATA_READER_H
#define PACKAGE_READER_Y_ABSTRACT_BUFFERED_DATA_READER_H

#include "heap/YDataReader.h"

class YDataIO;

class YAbstractBufferedDataReader : public YDataReader {
public:
	YAbstractBufferedDataReader();
	virtual ~YAbstractBufferedDataReader();

	virtual status_t ReadData(off_t offset, void* buffer, size_t size);
	virtual status_t ReadDataToOutput(off_t offset, size_t size,
		YDataIO* output) = 0;
};

#endif
