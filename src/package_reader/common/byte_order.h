// Big-endian numbers of the package format to host order and back.
#ifndef PACKAGE_READER_BYTE_ORDER_H
#define PACKAGE_READER_BYTE_ORDER_H

#include <SupportDefs.h>

static inline uint16 big_endian_to_host16(uint16 value)
	{ return __builtin_bswap16(value); }
static inline uint32 big_endian_to_host32(uint32 value)
	{ return __builtin_bswap32(value); }
static inline uint64 big_endian_to_host64(uint64 value)
	{ return __builtin_bswap64(value); }

#endif
