// Recognises the file systems whose loss a user would regret, by their
// superblocks, with the extent each claims.
#ifndef IMAGE_GUARD_FILE_SYSTEM_PROBE_H
#define IMAGE_GUARD_FILE_SYSTEM_PROBE_H

#include <cstdint>
#include <string>

namespace image_guard {

struct FoundFileSystem {
	std::string name;		// "YFS", "FAT32", "ext4", ...
	uint64_t offset = 0;	// in the image
	uint64_t size = 0;		// as its superblock claims (0: unknown)
};

// Looks for a known file system starting at `offset` of the open image
// (reads stay below imageSize). False when none is found.
bool probe_file_system(int fd, uint64_t imageSize, uint64_t offset,
	FoundFileSystem& found);

}	// namespace image_guard

#endif
