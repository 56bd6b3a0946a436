/*
 * Serves plain reads through the streaming read: the caller's buffer is wrapped as a stream, which
 * the subclass's ReadDataToOutput fills.
 */
#include "heap/YAbstractBufferedDataReader.h"

#include "io/YMemoryIO.h"


YAbstractBufferedDataReader::YAbstractBufferedDataReader()
{
}


YAbstractBufferedDataReader::~YAbstractBufferedDataReader()
{
}


status_t
YAbstractBufferedDataReader::ReadData(off_t offset, void* buffer, size_t size)
{
	YMemoryIO output(buffer, size);
	return ReadDataToOutput(offset, size, &output);
}
