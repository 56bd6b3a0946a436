// The EFI system partition as an image file: FAT32 by mkfs.fat, filled by
// mtools (no root, no loop devices).
#ifndef MKBOOTDISK_ESP_IMAGE_H
#define MKBOOTDISK_ESP_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

namespace mkbootdisk {

struct EspFile;

struct EspTools {
	std::string mkfsFat;
	std::string mmd;
	std::string mcopy;
};

// Where the firmware looks for the loader of a removable disk.
extern const char* const kLoaderDestination;

// Checks the --esp-file destinations: plain relative paths without "." or
// "..", no two naming the same file (FAT ignores case), none where the
// loader or a directory of another one goes.
bool check_esp_destinations(const std::vector<EspFile>& files,
	std::string& error);

// Formats the image file `path` (already `bytes` long) for a partition
// starting at `firstSector`, and copies the loader and the files onto it.
bool build_esp_image(const EspTools& tools, const std::string& path,
	uint32_t sectorSize, uint64_t firstSector, const std::string& loader,
	const std::vector<EspFile>& files, std::string& error);

}	// namespace mkbootdisk

#endif
