// PC partition tables built byte by byte for the tests: the MBR, extended
// boot records and their chains, in 512-byte sectors.
#ifndef TEST_MBR_IMAGE_H
#define TEST_MBR_IMAGE_H

#include <cstdint>
#include <cstring>
#include <vector>

namespace test {

struct MbrEntry {
	uint8_t type;
	uint32_t start;
	uint32_t size;
	bool active = false;
};

// A logical partition of a chain: its data starts `gap` sectors after its
// record and holds `size` sectors; the next record follows the data.
struct LogicalEntry {
	uint8_t type;
	uint32_t gap;
	uint32_t size;
};

class MbrImage {
public:
	explicit MbrImage(uint64_t sectors)
		:
		data(sectors * 512)
	{
		SetSignature(0);
	}

	void SetSignature(uint64_t sector)
	{
		data[sector * 512 + 510] = 0x55;
		data[sector * 512 + 511] = 0xAA;
	}

	// Writes descriptor `slot` of the table in `sector` (0: the MBR).
	void SetEntry(uint64_t sector, int slot, const MbrEntry& entry)
	{
		uint8_t* descriptor = &data[sector * 512 + 446 + 16 * slot];
		memset(descriptor, 0, 16);
		descriptor[0] = entry.active ? 0x80 : 0;
		descriptor[4] = entry.type;
		memcpy(descriptor + 8, &entry.start, 4);
		memcpy(descriptor + 12, &entry.size, 4);
		SetSignature(sector);
	}

	void SetPrimary(int slot, const MbrEntry& entry) { SetEntry(0, slot, entry); }

	// Lays out a chain of records inside the extended primary starting at
	// sector `extendedStart`; returns each record's sector. Links count from
	// the extended partition's start, logical partitions from their record.
	std::vector<uint64_t> SetChain(uint32_t extendedStart,
		const std::vector<LogicalEntry>& logicals)
	{
		std::vector<uint64_t> records;
		uint64_t record = extendedStart;
		for (size_t i = 0; i < logicals.size(); i++) {
			records.push_back(record);
			const LogicalEntry& logical = logicals[i];
			SetEntry(record, 0, {logical.type, logical.gap, logical.size});
			uint64_t next = record + logical.gap + logical.size;
			if (i + 1 < logicals.size()) {
				SetEntry(record, 1, {0x05, (uint32_t)(next - extendedStart),
					logicals[i + 1].gap + logicals[i + 1].size});
			}
			record = next;
		}
		return records;
	}

	std::vector<uint8_t> data;
};

}	// namespace test

#endif
