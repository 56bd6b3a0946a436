/*
 * Reads up to 36 KiB from the given offset and hands them to a list of probes until one accepts. A
 * probe looks for its signature at a fixed place, then sets the name and the size computed from
 * the superblock's block count and block size. The offset is filled in by probe_file_system, as
 * the probes see only the buffer and not its place in the image.
 */
#include "file_system_probe.h"

#include <cstring>
#include <vector>

#include "ImageLayout.h"
#include "little_endian.h"

#include <file_systems/yfs/yfs.h>

namespace image_guard {

namespace {

// Enough for every superblock below (ISO 9660's lies at 32 KiB).
const size_t kProbeSize = 36 * 1024;

typedef bool (*Probe)(const std::vector<uint8_t>& data, FoundFileSystem& found);


bool
has_text(const std::vector<uint8_t>& data, size_t offset, const char* text)
{
	size_t length = strlen(text);
	return offset + length <= data.size()
		&& memcmp(data.data() + offset, text, length) == 0;
}


// size = count * unit, 0 when it overflows.
uint64_t
extent(uint64_t count, uint64_t unit)
{
	uint64_t size;
	return __builtin_mul_overflow(count, unit, &size) ? 0 : size;
}


bool
probe_yfs(const std::vector<uint8_t>& data, FoundFileSystem& found)
{
	YFS::disk_super_block super;
	if (data.size() < YFS::kSuperBlockOffset + sizeof(super))
		return false;
	memcpy(&super, &data[YFS::kSuperBlockOffset], sizeof(super));
	if (super.magic1 != YFS::kSuperBlockMagic1
		|| super.magic2 != YFS::kSuperBlockMagic2
		|| super.magic3 != YFS::kSuperBlockMagic3)
		return false;
	found.name = "YFS";
	found.size = extent(super.num_blocks, super.block_size);
	return true;
}


bool
probe_fat(const std::vector<uint8_t>& data, FoundFileSystem& found)
{
	if (data.size() < 512 || data[510] != 0x55 || data[511] != 0xaa)
		return false;
	uint16_t bytesPerSector = le16(&data[11]);
	uint8_t sectorsPerCluster = data[13];
	// A power of two shares no bit with the number below it: 2048 & 2047 is 0, but 1536 & 1535 is
	// 1024. These tests are needed because other boot sectors end in 0x55 0xAA too.
	if (bytesPerSector < 512 || bytesPerSector > 4096
		|| (bytesPerSector & (bytesPerSector - 1)) != 0
		|| sectorsPerCluster == 0
		|| (sectorsPerCluster & (sectorsPerCluster - 1)) != 0
		|| le16(&data[14]) == 0 || data[16] == 0)
		return false;
	// FAT32 has its type label at byte 82, the older variants at byte 54; a sector without a label
	// is not taken as FAT.
	if (has_text(data, 82, "FAT32"))
		found.name = "FAT32";
	else if (has_text(data, 54, "FAT12") || has_text(data, 54, "FAT16")
		|| has_text(data, 54, "FAT     "))
		found.name = std::string((const char*)&data[54], 5);
	else
		return false;
	// The 16-bit sector count is 0 when the volume uses the 32-bit count at byte 32 instead.
	uint32_t sectors = le16(&data[19]);
	if (sectors == 0)
		sectors = le32(&data[32]);
	found.size = extent(sectors, bytesPerSector);
	return true;
}


bool
probe_ntfs(const std::vector<uint8_t>& data, FoundFileSystem& found)
{
	if (!has_text(data, 3, "NTFS    "))
		return false;
	found.name = "NTFS";
	found.size = extent(le64(&data[40]), le16(&data[11]));
	return true;
}


bool
probe_exfat(const std::vector<uint8_t>& data, FoundFileSystem& found)
{
	if (!has_text(data, 3, "EXFAT   ") || data.size() < 512 || data[108] > 12)
		return false;
	found.name = "exFAT";
	// Byte 108 is the base-2 logarithm of the sector size, so 9 means 512 bytes. The limit of 12
	// above also keeps the shift in range.
	found.size = extent(le64(&data[72]), uint64_t(1) << data[108]);
	return true;
}


bool
probe_ext(const std::vector<uint8_t>& data, FoundFileSystem& found)
{
	const size_t super = 1024;
	// Requiring the whole 1024-byte superblock covers all the field offsets read below.
	if (data.size() < super + 1024 || le16(&data[super + 56]) != 0xef53)
		return false;
	uint32_t logBlockSize = le32(&data[super + 24]);
	if (logBlockSize > 6)
		return false;
	uint32_t compatible = le32(&data[super + 92]);
	uint32_t incompatible = le32(&data[super + 96]);
	uint64_t blocks = le32(&data[super + 4]);
	if ((incompatible & 0x80) != 0)		// 64-bit block numbers
		blocks |= uint64_t(le32(&data[super + 336])) << 32;
	// Extents are tested first, since a file system with extents usually has a journal too and
	// would otherwise be named ext3.
	if ((incompatible & 0x40) != 0)		// extents
		found.name = "ext4";
	else if ((compatible & 0x4) != 0)	// journal
		found.name = "ext3";
	else
		found.name = "ext2";
	found.size = extent(blocks, uint64_t(1024) << logBlockSize);
	return true;
}


bool
probe_iso9660(const std::vector<uint8_t>& data, FoundFileSystem& found)
{
	const size_t descriptor = 32768;
	if (!has_text(data, descriptor + 1, "CD001")
		|| data.size() < descriptor + 132)
		return false;
	found.name = "ISO 9660";
	// ISO 9660 stores these numbers in both byte orders, the little-endian copy first.
	found.size = extent(le32(&data[descriptor + 80]),
		le16(&data[descriptor + 128]));
	return true;
}


// The first probe that accepts wins, so the order matters for data that would satisfy several.
const Probe kProbes[] = {
	probe_yfs, probe_fat, probe_ntfs, probe_exfat, probe_ext, probe_iso9660,
};

}	// namespace


bool
probe_file_system(int fd, uint64_t imageSize, uint64_t offset,
	FoundFileSystem& found)
{
	if (offset >= imageSize)
		return false;
	// read_image fails on a short read, so near the end of the image only the remaining bytes are
	// requested: with 10 KiB left, 10 KiB.
	std::vector<uint8_t> data(
		imageSize - offset < kProbeSize ? imageSize - offset : kProbeSize);
	if (!read_image(fd, offset, data.data(), data.size()))
		return false;
	for (Probe probe : kProbes) {
		// Cleared for each probe, so that nothing from a failed one is carried over.
		found = FoundFileSystem();
		if (probe(data, found)) {
			found.offset = offset;
			return true;
		}
	}
	return false;
}

}	// namespace image_guard
