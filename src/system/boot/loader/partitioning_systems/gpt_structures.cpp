/*
 * Defines the constants and GUID helpers shared by the partition table code: comparison by field
 * values, and formatting as lowercase hexadecimal text.
 */
#include "gpt_structures.h"

#include <stdio.h>
#include <string.h>


const guid_t kEmptyGUID = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const char kGPTSignature[8] = {'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'};


bool
guid_t::operator==(const guid_t& other) const
{
	return data1 == other.data1 && data2 == other.data2
		&& data3 == other.data3 && memcmp(data4, other.data4, 8) == 0;
}


void
guid_to_string(const guid_t& guid, char* buffer, size_t bufferSize)
{
	// data4 prints byte by byte in stored order; snprintf cuts the text if bufferSize is under 37.
	snprintf(buffer, bufferSize,
		"%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
		(unsigned)guid.data1, (unsigned)guid.data2, (unsigned)guid.data3,
		guid.data4[0], guid.data4[1], guid.data4[2], guid.data4[3],
		guid.data4[4], guid.data4[5], guid.data4[6], guid.data4[7]);
}
