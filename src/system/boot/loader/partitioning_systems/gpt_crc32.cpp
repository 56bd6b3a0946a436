/*
 * Computes a CRC-32 one byte at a time with a table of 256 precomputed remainders.
 */
#include "gpt_crc32.h"


namespace {

static const uint32 kPolynomial = 0xEDB88320;

struct CRCTable {
	uint32 values[256];

	constexpr CRCTable()
		:
		values()
	{
		for (uint32 i = 0; i < 256; i++) {
			uint32 value = i;
			for (int bit = 0; bit < 8; bit++)
				value = (value & 1) != 0 ? (value >> 1) ^ kPolynomial : value >> 1;
			values[i] = value;
		}
	}
};

// Built by the compiler, so it costs nothing at start-up.
static constexpr CRCTable kTab;

}	// namespace


uint32
crc32(const uint8* buffer, size_t length)
{
	if (length == 0)
		return 0;

	uint32 crc = 0xFFFFFFFF;
	// Each lookup replaces eight single-bit steps: the low byte selects the entry, and the
	// remaining bits move down.
	for (size_t i = 0; i < length; i++)
		crc = kTab.values[(crc ^ buffer[i]) & 0xFF] ^ (crc >> 8);
	return ~crc;
}
