#include "gpt_writer.h"

#include "disk_layout.h"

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

const uint32_t kEntryCount = 128;
const uint32_t kEntrySize = 128;
const uint32_t kHeaderSize = 92;

typedef std::vector<uint8_t> Bytes;

void
put16(uint8_t* at, uint16_t value)
{
	for (int i = 0; i < 2; i++)
		at[i] = uint8_t(value >> (8 * i));
}

void
put32(uint8_t* at, uint32_t value)
{
	for (int i = 0; i < 4; i++)
		at[i] = uint8_t(value >> (8 * i));
}

void
put64(uint8_t* at, uint64_t value)
{
	for (int i = 0; i < 8; i++)
		at[i] = uint8_t(value >> (8 * i));
}

// GUID text to its on-disk form: the first three groups little-endian.
void
put_guid(uint8_t* at, const char* text)
{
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
	for (int i = 0; i < 16; i++)
		at[i] = bytes[kOrder[i]];
}

// A random version 4 GUID, already in on-disk form.
bool
put_random_guid(uint8_t* at)
{
	if (getrandom(at, 16, 0) != 16)
		return false;
	at[7] = (at[7] & 0x0f) | 0x40;
	at[8] = (at[8] & 0x3f) | 0x80;
	return true;
}

bool
put_entry(uint8_t* entry, const PartitionExtent& extent, const char* type,
	const char* name)
{
	put_guid(entry, type);
	if (!put_random_guid(entry + 16))
		return false;
	put64(entry + 32, extent.firstSector);
	put64(entry + 40, extent.firstSector + extent.sectorCount - 1);
	for (size_t i = 0; name[i] != '\0' && i < 36; i++)
		put16(entry + 56 + 2 * i, uint8_t(name[i]));
	return true;
}

Bytes
protective_mbr(const DiskLayout& layout)
{
	Bytes mbr(layout.sectorSize, 0);
	uint8_t* entry = &mbr[446];
	entry[1] = 0x00;
	entry[2] = 0x02;
	entry[4] = 0xee;
	entry[5] = entry[6] = entry[7] = 0xff;
	put32(entry + 8, 1);
	uint64_t sectors = layout.totalSectors - 1;
	put32(entry + 12, sectors > 0xffffffff ? 0xffffffff : uint32_t(sectors));
	mbr[510] = 0x55;
	mbr[511] = 0xaa;
	return mbr;
}

Bytes
header(const DiskLayout& layout, const uint8_t* diskGuid, uint64_t self,
	uint64_t alternate, uint64_t entries, uint32_t entriesCrc)
{
	uint64_t arraySectors = gpt_entry_array_sectors(layout.sectorSize);
	uint64_t last = layout.totalSectors - 1;
	Bytes block(layout.sectorSize, 0);
	uint8_t* h = block.data();
	memcpy(h, "EFI PART", 8);
	put32(h + 8, 0x00010000);
	put32(h + 12, kHeaderSize);
	put64(h + 24, self);
	put64(h + 32, alternate);
	put64(h + 40, 2 + arraySectors);
	put64(h + 48, last - arraySectors - 1);
	memcpy(h + 56, diskGuid, 16);
	put64(h + 72, entries);
	put32(h + 80, kEntryCount);
	put32(h + 84, kEntrySize);
	put32(h + 88, entriesCrc);
	put32(h + 16, uint32_t(crc32(0, h, kHeaderSize)));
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
	Bytes entries(kEntryCount * kEntrySize, 0);
	bool ok = put_entry(&entries[0], layout.esp, kEspType,
		"EFI system partition")
		&& put_entry(&entries[kEntrySize], layout.system, kSystemType,
			"Quelt");
	if (ok && layout.data.sectorCount != 0)
		ok = put_entry(&entries[2 * kEntrySize], layout.data, kDataType,
			"Data");
	uint8_t diskGuid[16];
	if (!ok || !put_random_guid(diskGuid)) {
		error = std::string("no random numbers for the GUIDs: ")
			+ strerror(errno);
		return false;
	}
	uint32_t entriesCrc = uint32_t(crc32(0, entries.data(), entries.size()));

	uint32_t sector = layout.sectorSize;
	uint64_t last = layout.totalSectors - 1;
	uint64_t backupEntries = last - gpt_entry_array_sectors(sector);
	Bytes paddedEntries = entries;
	paddedEntries.resize(gpt_entry_array_sectors(sector) * sector, 0);

	return write_at(fd, protective_mbr(layout), 0, sector, error)
		&& write_at(fd, header(layout, diskGuid, 1, last, 2, entriesCrc), 1,
			sector, error)
		&& write_at(fd, paddedEntries, 2, sector, error)
		&& write_at(fd, paddedEntries, backupEntries, sector, error)
		&& write_at(fd, header(layout, diskGuid, last, 1, backupEntries,
			entriesCrc), last, sector, error);
}

}	// namespace mkbootdisk
