/*
 * Builds the partition tables in memory and writes them to the image with pwrite(), leaving the
 * file position alone. The entry array is filled first because its checksum goes into both
 * headers. The protective MBR is in sector 0, the primary header and array follow from sector 1,
 * and the backup array and header take the last sectors. The extents must come from a plan that
 * leaves those sectors free.
 */
#include "gpt_writer.h"

#include "disk_layout.h"

#include <partitioning_systems/gpt_structures.h>
#include <partitioning_systems/intel_partition_map.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include <sys/random.h>
#include <unistd.h>
#include <zlib.h>

namespace mkbootdisk {

namespace {

const char* const kEspType = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";
const char* const kSystemType = "59465331-3BA3-10F1-802A-5175656C7421";
const char* const kDataType = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";

// Must stay equal to the entry count in disk_layout.cpp, which determines how many sectors the
// array is given.
const uint32_t kEntryCount = 128;

typedef std::vector<uint8_t> Bytes;

// GUID text to its on-disk form: the first three groups little-endian.
guid_t
guid_from_text(const char* text)
{
	// The text must hold 32 hex digits; they are not validated. "C12A7328-F81F-..." is read as C1
	// 2A 73 28 F8 1F and stored as 28 73 2A C1 1F F8.
	uint8_t bytes[16];
	int count = 0;
	for (const char* c = text; *c != '\0' && count < 32; c++) {
		if (*c == '-')
			continue;
		int digit = *c <= '9' ? *c - '0' : (*c | 0x20) - 'a' + 10;
		if (count % 2 == 0)
			bytes[count / 2] = uint8_t(digit << 4);
		else
			bytes[count / 2] |= uint8_t(digit);
		count++;
	}
	static const int kOrder[16]
		= { 3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15 };
	guid_t guid;
	uint8_t* at = reinterpret_cast<uint8_t*>(&guid);
	for (int i = 0; i < 16; i++)
		at[i] = bytes[kOrder[i]];
	return guid;
}

// A random version 4 GUID, already in on-disk form.
bool
put_random_guid(guid_t& guid)
{
	uint8_t* at = reinterpret_cast<uint8_t*>(&guid);
	if (getrandom(at, sizeof(guid), 0) != sizeof(guid))
		return false;
	// The third group is stored little-endian, so its high byte with the version is at index 7,
	// not 6. Byte 8 holds the variant bits.
	at[7] = (at[7] & 0x0f) | 0x40;
	at[8] = (at[8] & 0x3f) | 0x80;
	return true;
}

bool
put_entry(uint8_t* at, const PartitionExtent& extent, const char* type,
	const char* name)
{
	gpt_partition_entry entry = {};
	entry.partition_type = guid_from_text(type);
	guid_t unique;
	if (!put_random_guid(unique))
		return false;
	entry.unique_guid = unique;
	entry.start_block = extent.firstSector;
	// The end block is inclusive: 131072 sectors from 2048 end at 133119. An extent of 0 sectors
	// would end before it starts, so callers leave out missing partitions.
	entry.end_block = extent.firstSector + extent.sectorCount - 1;
	for (size_t i = 0; name[i] != '\0' && i < kGPTNameLength; i++)
		entry.name[i] = uint8_t(name[i]);
	memcpy(at, &entry, sizeof(entry));
	return true;
}

Bytes
protective_mbr(const DiskLayout& layout)
{
	partition_table table = {};
	partition_descriptor& entry = table.table[0];
	entry.begin[1] = 0x02;
	entry.type = 0xee;
	entry.end[0] = entry.end[1] = entry.end[2] = 0xff;
	entry.start = 1;
	// The entry covers everything after the MBR itself. A count beyond 32 bits is written as
	// 0xffffffff, which happens above 2 TiB with 512-byte sectors.
	uint64_t sectors = layout.totalSectors - 1;
	entry.size = sectors > 0xffffffff ? 0xffffffff : uint32_t(sectors);
	table.signature = kPartitionTableSignature;

	Bytes mbr(layout.sectorSize, 0);
	memcpy(mbr.data(), &table, sizeof(table));
	return mbr;
}

Bytes
header(const DiskLayout& layout, const guid_t& diskGuid, uint64_t self,
	uint64_t alternate, uint64_t entries, uint32_t entriesCrc)
{
	uint64_t arraySectors = gpt_entry_array_sectors(layout.sectorSize);
	uint64_t last = layout.totalSectors - 1;
	gpt_table_header header = {};
	memcpy(header.signature, "EFI PART", sizeof(header.signature));
	header.revision = 0x00010000;
	header.header_size = kGPTHeaderSize;
	header.absolute_block = self;
	header.alternate_block = alternate;
	// MBR, header and array come before the first usable block: 2 + 32 = 34 with 512-byte sectors.
	// At the other end, a disk of 2048 such sectors has its last usable block at 2014, the backup
	// array in 2015 to 2046 and the header in 2047.
	header.first_usable_block = 2 + arraySectors;
	header.last_usable_block = last - arraySectors - 1;
	header.disk_guid = diskGuid;
	header.entries_block = entries;
	header.entry_count = kEntryCount;
	header.entry_size = kGPTEntrySize;
	header.entries_crc = entriesCrc;
	// Computed last, while header_crc is still zero, as GPT requires. A field changed after this
	// would invalidate the header.
	header.header_crc = uint32_t(crc32(0,
		reinterpret_cast<const uint8_t*>(&header), kGPTHeaderSize));

	Bytes block(layout.sectorSize, 0);
	memcpy(block.data(), &header, sizeof(header));
	return block;
}

bool
write_at(int fd, const Bytes& data, uint64_t sector, uint32_t sectorSize,
	std::string& error)
{
	ssize_t written = pwrite(fd, data.data(), data.size(),
		off_t(sector * sectorSize));
	if (written == ssize_t(data.size()))
		return true;
	error = std::string("writing the partition table: ")
		+ (written < 0 ? strerror(errno) : "short write");
	return false;
}

}	// namespace

bool
write_partition_tables(int fd, const DiskLayout& layout, std::string& error)
{
	Bytes entries(kEntryCount * kGPTEntrySize, 0);
	bool ok = put_entry(&entries[0], layout.esp, kEspType,
		"EFI system partition")
		&& put_entry(&entries[kGPTEntrySize], layout.system, kSystemType,
			"Quelt");
	if (ok && layout.data.sectorCount != 0)
		ok = put_entry(&entries[2 * kGPTEntrySize], layout.data, kDataType,
			"Data");
	guid_t diskGuid;
	if (!ok || !put_random_guid(diskGuid)) {
		error = std::string("no random numbers for the GUIDs: ")
			+ strerror(errno);
		return false;
	}
	uint32_t entriesCrc = uint32_t(crc32(0, entries.data(), entries.size()));

	uint32_t sector = layout.sectorSize;
	uint64_t last = layout.totalSectors - 1;
	uint64_t backupEntries = last - gpt_entry_array_sectors(sector);
	// The checksum covers just the 16384 bytes of entries; the padding fills the last sector and
	// is not part of it.
	Bytes paddedEntries = entries;
	paddedEntries.resize(gpt_entry_array_sectors(sector) * sector, 0);

	// The two headers differ in their own position, the other's position and the place of their
	// array. The first failed write stops the chain and its reason is reported.
	return write_at(fd, protective_mbr(layout), 0, sector, error)
		&& write_at(fd, header(layout, diskGuid, 1, last, 2, entriesCrc), 1,
			sector, error)
		&& write_at(fd, paddedEntries, 2, sector, error)
		&& write_at(fd, paddedEntries, backupEntries, sector, error)
		&& write_at(fd, header(layout, diskGuid, last, 1, backupEntries,
			entriesCrc), last, sector, error);
}

}	// namespace mkbootdisk
