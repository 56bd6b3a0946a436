// The partition tables of an existing image file as disk tools see them:
// the partitions numbered as sgdisk and sfdisk number them, and the byte
// ranges of the tables themselves. Read-only, and bounded against every
// size and count the image claims.
#ifndef IMAGE_GUARD_IMAGE_LAYOUT_H
#define IMAGE_GUARD_IMAGE_LAYOUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "file_system_probe.h"

namespace image_guard {

struct ByteRange {
	uint64_t offset = 0;
	uint64_t size = 0;

	uint64_t End() const { return offset + size; }
	bool Overlaps(const ByteRange& other) const
		{ return offset < other.End() && other.offset < End(); }
	bool Contains(const ByteRange& other) const
		{ return other.offset >= offset && other.End() <= End(); }
	// "bytes A to B" (B inclusive) for messages.
	std::string Text() const;
};

// A table structure: the MBR, a GPT header or entry array, an extended
// boot record.
struct TableStructure {
	std::string name;
	ByteRange range;
};

struct ImagePartition {
	uint32_t number = 0;	// GPT: entry index + 1; MBR: 1-4, logical from 5
	ByteRange range;
	bool extended = false;	// an MBR container of logical partitions
	std::string type;		// the type GUID, or the MBR type byte as "0x83"
};

// Reads exactly size bytes at offset; false on an error or a short read.
bool read_image(int fd, uint64_t offset, void* buffer, size_t size);

class ImageLayout {
public:
	// Reads what the open image holds. False only when the image cannot be
	// read at all (error holds why); a damaged table is reported as far as
	// it is consistent.
	bool Read(int fd, std::string& error);

	uint64_t ImageSize() const { return fImageSize; }
	// "GPT", "MBR", or empty without a partition table.
	const std::string& Scheme() const { return fScheme; }
	bool HasPartitionTable() const { return !fScheme.empty(); }
	uint32_t SectorSize() const { return fSectorSize; }
	const std::vector<ImagePartition>& Partitions() const
		{ return fPartitions; }
	const std::vector<TableStructure>& Structures() const
		{ return fStructures; }
	const ImagePartition* FindPartition(uint32_t number) const;
	// The known file systems: the one at byte 0 of an image without a
	// partition table, or those at the start of each partition.
	const std::vector<FoundFileSystem>& FileSystems() const
		{ return fFileSystems; }
	// "a GUID partition table with 2 partitions", "a FAT32 file system".
	std::string Description() const;

private:
	bool _ReadGPT(int fd, uint32_t sectorSize);
	void _ReadMBR(int fd);
	void _ReadLogicalPartitions(int fd, const ImagePartition& extended);
	void _ProbeFileSystems(int fd);

	uint64_t fImageSize = 0;
	uint32_t fSectorSize = 512;
	std::string fScheme;
	std::vector<ImagePartition> fPartitions;
	std::vector<TableStructure> fStructures;
	std::vector<FoundFileSystem> fFileSystems;
};

}	// namespace image_guard

#endif
