#include "gpt_checksums.h"

#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <set>
#include <utility>

namespace fuzz {
namespace {

static const uint64_t kSectorSize = 512;
static const size_t kHeaderCRCSize = 92;
static const size_t kEntrySize = 128;
// The loader scans maps this deep; below that no CRC matters.
static const int kMaxDepth = 8;
static const size_t kMaxTables = 512;


uint32_t
get32(const std::vector<uint8_t>& image, uint64_t offset)
{
	uint32_t value;
	memcpy(&value, image.data() + offset, sizeof(value));
	return value;
}


uint64_t
get64(const std::vector<uint8_t>& image, uint64_t offset)
{
	uint64_t value;
	memcpy(&value, image.data() + offset, sizeof(value));
	return value;
}


void
put32(std::vector<uint8_t>& image, uint64_t offset, uint32_t value)
{
	memcpy(image.data() + offset, &value, sizeof(value));
}


// zlib's crc32 is the CRC-32 the GPT uses.
uint32_t
checksum(const uint8_t* data, uint64_t size)
{
	return crc32(0, data, size);
}


class Repair {
public:
	explicit Repair(std::vector<uint8_t>& image) : fImage(image) {}

	// The map of the partition at byte `start` of `size` bytes.
	void Map(uint64_t start, uint64_t size, int depth);

	bool Changed() const { return fChanged; }
	bool Found() const { return fFound; }

private:
	// Repairs the header in block `block` of the partition; its array,
	// when it lies inside both the image and the partition.
	bool Header(uint64_t start, uint64_t size, uint64_t block);

	std::vector<uint8_t>& fImage;
	std::set<std::pair<uint64_t, uint64_t>> fSeen;
	bool fChanged = false;
	bool fFound = false;
};


bool
Repair::Header(uint64_t start, uint64_t size, uint64_t block)
{
	if (block >= size / kSectorSize)
		return false;
	uint64_t offset = start + block * kSectorSize;
	if (offset > fImage.size() - kSectorSize
		|| memcmp(fImage.data() + offset, "EFI PART", 8) != 0)
		return false;

	uint64_t entriesBlock = get64(fImage, offset + 72);
	uint64_t arraySize = (uint64_t)get32(fImage, offset + 80)
		* get32(fImage, offset + 84);
	uint64_t limit = std::min<uint64_t>(size, fImage.size() - start);
	if (entriesBlock > limit / kSectorSize
		|| arraySize > limit - entriesBlock * kSectorSize)
		return false;
	fFound = true;

	uint8_t* header = fImage.data() + offset;
	uint8_t before[kHeaderCRCSize];
	memcpy(before, header, kHeaderCRCSize);
	put32(fImage, offset + 88, checksum(fImage.data() + start
		+ entriesBlock * kSectorSize, arraySize));
	put32(fImage, offset + 16, 0);
	put32(fImage, offset + 16, checksum(header, kHeaderCRCSize));
	if (memcmp(before, header, kHeaderCRCSize) != 0)
		fChanged = true;
	return true;
}


void
Repair::Map(uint64_t start, uint64_t size, int depth)
{
	if (depth > kMaxDepth || fSeen.size() >= kMaxTables
		|| start >= fImage.size() || !fSeen.insert({start, size}).second)
		return;

	uint64_t headerOffset = start + kSectorSize;
	if (!Header(start, size, 1))
		return;
	uint64_t alternate = get64(fImage, headerOffset + 32);
	Header(start, size, alternate);
	Header(start, size, size / kSectorSize - 1);

	// The children, as the loader would create them from the primary.
	uint64_t entriesBlock = get64(fImage, headerOffset + 72);
	uint32_t count = get32(fImage, headerOffset + 80);
	uint32_t stride = get32(fImage, headerOffset + 84);
	if (stride < kEntrySize)
		return;
	for (uint64_t i = 0; i < count && fSeen.size() < kMaxTables; i++) {
		uint64_t entry = start + entriesBlock * kSectorSize + i * stride;
		if (entry > fImage.size() - kEntrySize)
			break;
		uint64_t first = get64(fImage, entry + 32);
		uint64_t last = get64(fImage, entry + 40);
		if (first == 0 || last < first || last >= size / kSectorSize)
			continue;
		Map(start + first * kSectorSize, (last - first + 1) * kSectorSize,
			depth + 1);
	}
}

}	// namespace


bool
repair_gpt_checksums(std::vector<uint8_t>& image)
{
	if (image.size() < 2 * kSectorSize)
		return false;
	// A nested table may lie inside the array of the one above it; a few
	// passes settle every CRC that can be settled.
	bool changed = false;
	for (int pass = 0; pass < 3; pass++) {
		Repair repair(image);
		repair.Map(0, image.size() / kSectorSize * kSectorSize, 0);
		if (!repair.Found() || !repair.Changed())
			break;
		changed = true;
	}
	return changed;
}

}	// namespace fuzz
