// Random-access reads of a byte range.
#ifndef PACKAGE_READER_Y_DATA_READER_H
#define PACKAGE_READER_Y_DATA_READER_H

#include <SupportDefs.h>
#include <support/status.h>

class YDataReader {
public:
	YDataReader() {}
	virtual ~YDataReader() {}

	virtual status_t ReadData(off_t offset, void* buffer, size_t size) = 0;
};

#endif
