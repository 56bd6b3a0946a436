// The reflected IEEE 802.3 CRC-32 that protects GPT headers and entry arrays.
#ifndef PARTITIONING_SYSTEMS_GPT_CRC32_H
#define PARTITIONING_SYSTEMS_GPT_CRC32_H

#include <SupportDefs.h>

// Initial value 0xFFFFFFFF, result complemented; 0 for an empty buffer.
uint32 crc32(const uint8* buffer, size_t length);

#endif
