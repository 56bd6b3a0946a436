#include "gpt_checksums.h"

#include <string.h>
#include <zlib.h>

namespace fuzz {
namespace {

static const size_t kSectorSize = 512;
static const size_t kHeaderOffset = kSectorSize;
static const size_t kHeaderCRCSize = 92;


uint32_t
get32(const std::vector<uint8_t>& image, size_t offset)
{
	uint32_t value;
	memcpy(&value, image.data() + offset, sizeof(value));
	return value;
}


uint64_t
get64(const std::vector<uint8_t>& image, size_t offset)
{
	uint64_t value;
	memcpy(&value, image.data() + offset, sizeof(value));
	return value;
}


void
put32(std::vector<uint8_t>& image, size_t offset, uint32_t value)
{
	memcpy(image.data() + offset, &value, sizeof(value));
}


// zlib's crc32 is the CRC-32 the GPT uses.
uint32_t
checksum(const uint8_t* data, uint64_t size)
{
	return crc32(0, data, size);
}

}	// namespace


bool
repair_gpt_checksums(std::vector<uint8_t>& image)
{
	if (image.size() < kHeaderOffset + kHeaderCRCSize
		|| memcmp(image.data() + kHeaderOffset, "EFI PART", 8) != 0)
		return false;

	uint64_t entriesBlock = get64(image, kHeaderOffset + 72);
	uint64_t arraySize = (uint64_t)get32(image, kHeaderOffset + 80)
		* get32(image, kHeaderOffset + 84);
	if (entriesBlock > image.size() / kSectorSize
		|| arraySize > image.size() - entriesBlock * kSectorSize)
		return false;

	std::vector<uint8_t> before(image.begin() + kHeaderOffset,
		image.begin() + kHeaderOffset + kHeaderCRCSize);
	put32(image, kHeaderOffset + 88,
		checksum(image.data() + entriesBlock * kSectorSize, arraySize));
	put32(image, kHeaderOffset + 16, 0);
	put32(image, kHeaderOffset + 16,
		checksum(image.data() + kHeaderOffset, kHeaderCRCSize));
	return memcmp(before.data(), image.data() + kHeaderOffset,
		kHeaderCRCSize) != 0;
}

}	// namespace fuzz
