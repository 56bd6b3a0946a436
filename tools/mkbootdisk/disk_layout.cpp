/*
 * Computes sizes and positions for a disk of ESP, system and optional data partition, in that
 * order, without touching any file. plan_disk_layout() gets the ESP size from plan_esp(), adds the
 * data size and a MiB at each end, and gives the system partition what remains of a fixed disk
 * size or what the tree needs. Sizes are rounded to whole MiB first and become sectors at the end.
 */
#include "disk_layout.h"

#include "options.h"

namespace mkbootdisk {

static const uint64_t kMiB = 1 << 20;
static const uint64_t kMaximumDiskBytes = uint64_t(1) << 50;
// mtools reads a FAT32 volume with fewer clusters as FAT16.
static const uint64_t kMinimumFat32Clusters = 65525;
static const uint64_t kFat32ReservedSectors = 32;
static const uint64_t kGptEntries = 128;
static const uint64_t kGptEntrySize = 128;
// The smallest YFS volume worth making, whatever the tree.
static const uint64_t kMinimumSystemBytes = 4 * kMiB;

static uint64_t
round_up(uint64_t value, uint64_t step)
{
	return (value + step - 1) / step * step;
}

static std::string
mib_text(uint64_t bytes)
{
	return std::to_string(round_up(bytes, kMiB) / kMiB) + " MiB";
}

uint64_t
gpt_entry_array_sectors(uint32_t sectorSize)
{
	// 128 * 128 = 16384 bytes: 32 sectors of 512 bytes, or 4 of 4096.
	return round_up(kGptEntries * kGptEntrySize, sectorSize) / sectorSize;
}

uint64_t
minimum_esp_bytes(uint32_t sectorSize)
{
	// One sector per cluster, two FATs of 4-byte entries, and 1 % above the
	// minimum so that mkfs.fat's own rounding never drops below it.
	uint64_t clusters = kMinimumFat32Clusters + kMinimumFat32Clusters / 100;
	// The 2 stands for the two reserved entries at the start of a FAT. With 512-byte sectors,
	// 66180 clusters need 518 sectors per FAT, 67248 sectors in all, hence 33 MiB; with 4096-byte
	// sectors the result is 260 MiB.
	uint64_t fatSectors = round_up((clusters + 2) * 4, sectorSize)
		/ sectorSize;
	uint64_t sectors = kFat32ReservedSectors + 2 * fatSectors + clusters;
	return round_up(sectors * sectorSize, kMiB);
}

static bool
plan_esp(const Options& options, uint64_t espBytes, uint64_t& size,
	std::string& error)
{
	uint64_t minimum = minimum_esp_bytes(options.sectorSize);
	if (options.espSize != 0) {
		size = round_up(options.espSize, kMiB);
		if (size < minimum) {
			error = "--esp-size: a FAT32 ESP with " + std::to_string(
				options.sectorSize) + "-byte sectors needs at least "
				+ mib_text(minimum);
			return false;
		}
		return true;
	}
	// Comfortably above the minimum, with room for the files.
	size = options.sectorSize == 512 ? 64 * kMiB : 288 * kMiB;
	// A quarter more plus 16 MiB: 100 MiB of files ask for 141 MiB, which replaces the 64 MiB
	// default but not the 288 MiB one.
	uint64_t wanted = round_up(espBytes + espBytes / 4 + 16 * kMiB, kMiB);
	if (wanted > size)
		size = wanted;
	return true;
}

bool
plan_disk_layout(const Options& options, uint64_t treeBytes,
	uint64_t espBytes, DiskLayout& layout, std::string& error)
{
	uint32_t sector = options.sectorSize;
	layout.sectorSize = sector;

	uint64_t espSize;
	if (!plan_esp(options, espBytes, espSize, error))
		return false;
	uint64_t dataSize = round_up(options.dataPartitionSize, kMiB);
	// The primary GPT fits in the first MiB, the backup in the last.
	uint64_t overhead = kMiB + espSize + dataSize + kMiB;

	uint64_t systemSize;
	if (options.size != 0) {
		uint64_t total = options.size / sector * sector;
		if (total < overhead + kMinimumSystemBytes) {
			error = "--size: " + std::to_string(options.size) + " bytes leave "
				"no room for the system partition; the disk needs at least "
				+ mib_text(overhead + kMinimumSystemBytes);
			return false;
		}
		// Rounding down leaves any odd remainder unused before the backup GPT. A 1 GiB disk with a
		// 64 MiB ESP and no data partition has 66 MiB of overhead and a 958 MiB system partition.
		systemSize = (total - overhead) / kMiB * kMiB;
		layout.totalSectors = total / sector;
	} else {
		systemSize = round_up(treeBytes + treeBytes / 4 + 8 * kMiB, kMiB);
		if (systemSize < kMinimumSystemBytes)
			systemSize = kMinimumSystemBytes;
		layout.totalSectors = (overhead + systemSize) / sector;
	}
	if (layout.totalSectors * sector > kMaximumDiskBytes) {
		error = "the disk would have " + mib_text(layout.totalSectors * sector)
			+ ", more than this tool makes";
		return false;
	}

	layout.esp.firstSector = kMiB / sector;
	layout.esp.sectorCount = espSize / sector;
	layout.system.firstSector = layout.esp.firstSector
		+ layout.esp.sectorCount;
	layout.system.sectorCount = systemSize / sector;
	// Without a data partition layout.data is left untouched, so the caller must pass a fresh
	// layout whose sector count is still 0.
	if (dataSize != 0) {
		layout.data.firstSector = layout.system.firstSector
			+ layout.system.sectorCount;
		layout.data.sectorCount = dataSize / sector;
	}
	return true;
}

}	// namespace mkbootdisk
