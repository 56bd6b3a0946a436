// The size of a GPT entry in MiB as the table dump prints it: like printf's
// "%g" of the exact value, worked out in integers (the loader's formatter
// has no floating point).
#ifndef PARTITIONING_SYSTEMS_GPT_SIZE_TEXT_H
#define PARTITIONING_SYSTEMS_GPT_SIZE_TEXT_H

#include <SupportDefs.h>

// Room for the longest text ("1.84467e+19" and the like) and the NUL.
static const size_t kGPTSizeTextLength = 16;

// blocks × blockSize / 1024 / 1024 with six significant digits, trailing
// zeros dropped, in exponent form from 1e+06 on or below 1e-04, the last
// digit rounded to nearest (ties to even), as "%g" writes it.
void gpt_size_text(uint64 blocks, uint32 blockSize, char* buffer,
	size_t bufferSize);

#endif
