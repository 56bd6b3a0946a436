// Little-endian fields of on-disk records, read from byte buffers.
#ifndef IMAGE_GUARD_LITTLE_ENDIAN_H
#define IMAGE_GUARD_LITTLE_ENDIAN_H

#include <cstdint>

namespace image_guard {

inline uint16_t
le16(const uint8_t* data)
{
	return uint16_t(data[0] | data[1] << 8);
}


inline uint32_t
le32(const uint8_t* data)
{
	return uint32_t(data[0]) | uint32_t(data[1]) << 8
		| uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
}


inline uint64_t
le64(const uint8_t* data)
{
	return uint64_t(le32(data)) | uint64_t(le32(data + 4)) << 32;
}

}	// namespace image_guard

#endif
