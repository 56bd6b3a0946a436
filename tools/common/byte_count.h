// Byte counts on tool command lines: a number with an optional binary
// suffix K, M, G or T (powers of 1024).
#ifndef TOOLS_BYTE_COUNT_H
#define TOOLS_BYTE_COUNT_H

#include <cstdint>

// False for an empty or negative text, trailing garbage or an overflow.
bool parse_byte_count(const char* text, uint64_t& value);

#endif
