/*
 * Turns the UTF-16 name of a partition entry into UTF-8. gpt_entry_name copies the units out of
 * the packed entry and hands them to to_utf8, which joins surrogate pairs into code points.
 * encode_utf8 builds each character in a small local buffer, so it reaches the target whole or not
 * at all.
 */
#include "gpt_utf8.h"

#include <string.h>


namespace {

static bool
is_high_surrogate(uint16 unit)
{
	return unit >= 0xD800 && unit <= 0xDBFF;
}


static bool
is_low_surrogate(uint16 unit)
{
	return unit >= 0xDC00 && unit <= 0xDFFF;
}


// Encodes one code point into `out`; returns its length in bytes.
static size_t
encode_utf8(uint32 codePoint, char* out)
{
	if (codePoint <= 0x7F) {
		out[0] = (char)codePoint;
		return 1;
	}
	if (codePoint <= 0x7FF) {
		out[0] = (char)(0xC0 | (codePoint >> 6));
		out[1] = (char)(0x80 | (codePoint & 0x3F));
		return 2;
	}
	if (codePoint <= 0xFFFF) {
		out[0] = (char)(0xE0 | (codePoint >> 12));
		out[1] = (char)(0x80 | ((codePoint >> 6) & 0x3F));
		out[2] = (char)(0x80 | (codePoint & 0x3F));
		return 3;
	}
	out[0] = (char)(0xF0 | (codePoint >> 18));
	out[1] = (char)(0x80 | ((codePoint >> 12) & 0x3F));
	out[2] = (char)(0x80 | ((codePoint >> 6) & 0x3F));
	out[3] = (char)(0x80 | (codePoint & 0x3F));
	return 4;
}

}	// namespace


size_t
to_utf8(const uint16* source, size_t sourceLength, char* target,
	size_t targetSize)
{
	if (targetSize == 0)
		return 0;

	// One byte stays reserved for the terminator.
	size_t written = 0;
	size_t room = targetSize - 1;
	for (size_t i = 0; i < sourceLength && source[i] != 0; i++) {
		uint32 codePoint = source[i];
		if (is_high_surrogate(source[i])) {
			if (i + 1 >= sourceLength || !is_low_surrogate(source[i + 1]))
				break;
			// Each half carries ten bits: 0xD83D and 0xDE00 give 0xF400 | 0x200 = 0xF600, plus
			// 0x10000 is 0x1F600.
			codePoint = (((source[i] & 0x3FF) << 10)
				| (source[i + 1] & 0x3FF)) + 0x10000;
			i++;
		} else if (is_low_surrogate(source[i]))
			break;

		char encoded[4];
		size_t length = encode_utf8(codePoint, encoded);
		// written never exceeds room, so the unsigned subtraction cannot wrap.
		if (length > room - written)
			break;
		for (size_t j = 0; j < length; j++)
			target[written++] = encoded[j];
	}

	target[written] = '\0';
	return written + 1;
}


size_t
gpt_entry_name(const gpt_partition_entry& entry, char* target,
	size_t targetSize)
{
	uint16 units[kGPTNameLength];
	// The copy avoids reading 16-bit units through a pointer that may be misaligned.
	memcpy(units, (const uint8*)&entry + offsetof(gpt_partition_entry, name),
		sizeof(units));
	return to_utf8(units, kGPTNameLength, target, targetSize);
}
