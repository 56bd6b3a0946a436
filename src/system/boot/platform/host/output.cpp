// Captured output lives in host memory, not in the loader heap, so that it
// survives heap_release and never disturbs the heap statistics.
#include "output.h"

#include <string.h>

#include "os/host_os.h"

HostOutput gHostConsoleOutput;
HostOutput gHostLogOutput;
bool gHostConsoleEcho;
bool gHostLogEcho;


void
HostOutput::Append(const char* text, size_t length)
{
	if (fLength + length + 1 > fCapacity) {
		size_t capacity = fCapacity == 0 ? 4096 : fCapacity;
		while (capacity < fLength + length + 1)
			capacity *= 2;
		char* data = (char*)host_os_allocate(capacity);
		if (data == nullptr)
			return;
		if (fData != nullptr) {
			memcpy(data, fData, fLength);
			host_os_free(fData, fCapacity);
		}
		fData = data;
		fCapacity = capacity;
	}
	memcpy(fData + fLength, text, length);
	fLength += length;
	fData[fLength] = '\0';
}


void
HostOutput::Clear()
{
	fLength = 0;
	if (fData != nullptr)
		fData[0] = '\0';
}


const char*
HostOutput::Text(size_t* _length) const
{
	if (_length != nullptr)
		*_length = fLength;
	return fData != nullptr ? fData : "";
}
