/*
 * Turns a text such as "4K" into a number of bytes, leaving value untouched on failure.
 */
#include "byte_count.h"

#include <cerrno>
#include <cstdlib>

bool
parse_byte_count(const char* text, uint64_t& value)
{
	if (*text == '\0' || *text == '-')
		return false;
	errno = 0;
	char* end;
	// Base 0 also reads hexadecimal and octal: "0x10K" gives 16 * 1024 = 16384.
	unsigned long long number = strtoull(text, &end, 0);
	if (errno != 0 || end == text)
		return false;
	int shift = 0;
	switch (*end) {
		case '\0': break;
		case 'k': case 'K': shift = 10; end++; break;
		case 'm': case 'M': shift = 20; end++; break;
		case 'g': case 'G': shift = 30; end++; break;
		case 't': case 'T': shift = 40; end++; break;
		default: return false;
	}
	// The limit keeps the shift from losing high bits: 16777215T passes, 16777216T would be 2^64
	// and is refused.
	if (*end != '\0' || (shift > 0 && number > (UINT64_MAX >> shift)))
		return false;
	value = uint64_t(number) << shift;
	return true;
}
