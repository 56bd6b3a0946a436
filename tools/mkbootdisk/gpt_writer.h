// Writes the protective MBR and both GPT copies of a boot disk.
#ifndef MKBOOTDISK_GPT_WRITER_H
#define MKBOOTDISK_GPT_WRITER_H

#include <string>

namespace mkbootdisk {

struct DiskLayout;

// fd: the disk image, already of its full size. False with a reason.
bool write_partition_tables(int fd, const DiskLayout& layout,
	std::string& error);

}	// namespace mkbootdisk

#endif
