// Growable capture buffers for the host console and log.
#ifndef HOST_OUTPUT_H
#define HOST_OUTPUT_H

#include <SupportDefs.h>

class HostOutput {
public:
	void Append(const char* text, size_t length);
	void Clear();
	const char* Text(size_t* _length) const;

private:
	char* fData = nullptr;
	size_t fLength = 0;
	size_t fCapacity = 0;
};

extern HostOutput gHostConsoleOutput;
extern HostOutput gHostLogOutput;
extern bool gHostConsoleEcho;
extern bool gHostLogEcho;

#endif
