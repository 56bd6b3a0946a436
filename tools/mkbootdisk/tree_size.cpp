#include "tree_size.h"

#include <cerrno>
#include <cstring>

#include <ftw.h>

namespace mkbootdisk {

// Per entry an inode block and its share of a directory tree node; file
// data in whole blocks of the largest YFS block size.
static const uint64_t kBytesPerEntry = 2 * 4096;
static const uint64_t kDataBlock = 4096;
// Superblock, bitmap, log and root directory.
static const uint64_t kFixedBytes = 2 << 20;

static uint64_t sBytes;
static std::string sFailedPath;
static int sFailedErrno;

static int
count_entry(const char* path, const struct stat* info, int type, FTW*)
{
	if (type == FTW_DNR || type == FTW_NS) {
		sFailedPath = path;
		sFailedErrno = errno;
		return 1;
	}
	sBytes += kBytesPerEntry;
	if (type == FTW_F)
		sBytes += (uint64_t(info->st_size) + kDataBlock - 1) / kDataBlock
			* kDataBlock;
	return 0;
}

bool
estimate_tree_bytes(const std::string& tree, uint64_t& bytes,
	std::string& error)
{
	sBytes = kFixedBytes;
	sFailedPath.clear();
	if (nftw(tree.c_str(), count_entry, 32, FTW_PHYS) != 0) {
		error = (sFailedPath.empty() ? tree : sFailedPath) + ": "
			+ strerror(sFailedPath.empty() ? errno : sFailedErrno);
		return false;
	}
	bytes = sBytes;
	return true;
}

}	// namespace mkbootdisk
