// Where the partitions of a boot disk go. Every partition starts on a MiB
// boundary; the primary GPT lives in the first MiB, the backup GPT in the
// last sectors.
#ifndef MKBOOTDISK_DISK_LAYOUT_H
#define MKBOOTDISK_DISK_LAYOUT_H

#include <cstdint>
#include <string>

namespace mkbootdisk {

struct Options;

struct PartitionExtent {
	uint64_t firstSector = 0;
	uint64_t sectorCount = 0;	// 0: the partition does not exist

	uint64_t Offset(uint32_t sectorSize) const
		{ return firstSector * sectorSize; }
	uint64_t Bytes(uint32_t sectorSize) const
		{ return sectorCount * sectorSize; }
};

struct DiskLayout {
	uint32_t sectorSize = 512;
	uint64_t totalSectors = 0;
	PartitionExtent esp;
	PartitionExtent system;
	PartitionExtent data;
};

// Sectors of the GPT entry array (128 entries of 128 bytes).
uint64_t gpt_entry_array_sectors(uint32_t sectorSize);

// The smallest FAT32 ESP that mtools reads as FAT32 at this sector size.
uint64_t minimum_esp_bytes(uint32_t sectorSize);

// Plans the disk for a tree needing about treeBytes on YFS and ESP files
// of espBytes. False with a one-line reason when the sizes asked for do not
// work out.
bool plan_disk_layout(const Options& options, uint64_t treeBytes,
	uint64_t espBytes, DiskLayout& layout, std::string& error);

}	// namespace mkbootdisk

#endif
