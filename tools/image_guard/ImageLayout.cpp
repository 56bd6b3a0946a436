/*
 * Finds the partitions, table structures and file systems of an image and keeps them in
 * ImageLayout. Read takes the image size first, since the later bounds checks use it, then tries a
 * GPT at several sector sizes, then a file system at byte 0, and only then an MBR. Once a table is
 * found, the start of each non-extended partition is probed for a file system. The lists are
 * appended to and not cleared, so a new image needs a new object.
 */
#include "ImageLayout.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "little_endian.h"

#include <partitioning_systems/gpt_structures.h>
#include <partitioning_systems/intel_partition_map.h>

namespace image_guard {

namespace {

// The primary header lies at LBA 1, so its byte offset depends on the sector size; the first size
// that yields a valid header is taken as the right one.
const uint32_t kGPTSectorSizes[] = { 512, 1024, 2048, 4096 };
const uint32_t kMBRSectorSize = 512;
// Far beyond any real table; a claim past them is damage, not a table.
const uint32_t kMaxGPTEntries = 65536;
const uint32_t kMaxGPTEntrySize = 4096;
// The product needs its own limit: 65536 entries of 4096 bytes pass the two limits above, yet make
// 256 MiB.
const uint64_t kMaxGPTArrayBytes = 16 << 20;
const int kMaxExtendedRecords = 128;

struct GPTHeader {
	uint64_t lba = 0;
	uint64_t alternateLBA = 0;
	uint64_t entriesLBA = 0;
	uint32_t entryCount = 0;
	uint32_t entrySize = 0;
	uint32_t entriesCRC = 0;

	// Widened before multiplying, as the product of two 32-bit values may not fit in 32 bits.
	uint64_t ArrayBytes() const { return uint64_t(entryCount) * entrySize; }
};


bool
multiply(uint64_t a, uint64_t b, uint64_t& result)
{
	return !__builtin_mul_overflow(a, b, &result);
}


// The range of `count` sectors from `lba`, if it lies inside the image.
bool
sector_range(uint64_t lba, uint64_t bytes, uint32_t sectorSize,
	uint64_t imageSize, ByteRange& range)
{
	uint64_t offset;
	// Only lba is scaled by the sector size; bytes is already a length in bytes. Comparing it with
	// the space left after offset avoids a sum that could wrap.
	if (!multiply(lba, sectorSize, offset) || offset > imageSize
		|| bytes > imageSize - offset)
		return false;
	range.offset = offset;
	range.size = bytes;
	return true;
}


bool
read_gpt_header(int fd, uint64_t lba, uint32_t sectorSize, uint64_t imageSize,
	GPTHeader& header)
{
	ByteRange range;
	// LBA 0 is the place of the protective MBR, so a header whose alternate block is 0 leads
	// nowhere.
	if (lba == 0 || !sector_range(lba, sectorSize, sectorSize, imageSize, range))
		return false;
	std::vector<uint8_t> sector(sectorSize);
	if (!read_image(fd, range.offset, sector.data(), sector.size()))
		return false;
	uint8_t* data = sector.data();
	gpt_table_header disk;
	memcpy(&disk, data, sizeof(disk));
	// header_size is checked before it serves as the CRC length below, which keeps the checksum
	// inside the sector buffer.
	if (memcmp(disk.signature, "EFI PART", sizeof(disk.signature)) != 0
		|| disk.header_size < kGPTHeaderSize || disk.header_size > sectorSize)
		return false;
	// The CRC is taken with its own field zeroed.
	memset(data + offsetof(gpt_table_header, header_crc), 0,
		sizeof(disk.header_crc));
	// The header must also name the sector it was read from, so a copy lying elsewhere is not
	// accepted.
	if (::crc32(0, data, disk.header_size) != disk.header_crc
		|| disk.absolute_block != lba)
		return false;

	// The fields are filled in before the limits are tested, so header may be used only when this
	// returns true.
	header.lba = lba;
	header.alternateLBA = disk.alternate_block;
	header.entriesLBA = disk.entries_block;
	header.entryCount = disk.entry_count;
	header.entrySize = disk.entry_size;
	header.entriesCRC = disk.entries_crc;
	return header.entryCount > 0 && header.entryCount <= kMaxGPTEntries
		&& header.entrySize >= kGPTEntrySize
		&& header.entrySize <= kMaxGPTEntrySize
		&& header.entrySize % 8 == 0
		&& header.ArrayBytes() <= kMaxGPTArrayBytes;
}


bool
read_gpt_entries(int fd, const GPTHeader& header, uint32_t sectorSize,
	uint64_t imageSize, std::vector<uint8_t>& entries)
{
	ByteRange range;
	if (!sector_range(header.entriesLBA, header.ArrayBytes(), sectorSize,
			imageSize, range))
		return false;
	// The allocation is bounded, because read_gpt_header refuses arrays above 16 MiB.
	entries.resize(range.size);
	return read_image(fd, range.offset, entries.data(), entries.size())
		&& ::crc32(0, entries.data(), entries.size()) == header.entriesCRC;
}


std::string
guid_text(const uint8_t* guid)
{
	char text[40];
	// The first three groups are stored little-endian and the rest in byte order: the bytes 28 73
	// 2A C1 print as C12A7328.
	snprintf(text, sizeof(text),
		"%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", le32(guid),
		le16(guid + 4), le16(guid + 6), guid[8], guid[9], guid[10], guid[11],
		guid[12], guid[13], guid[14], guid[15]);
	return text;
}


bool
is_extended_type(uint8_t type)
{
	return type == 0x05 || type == 0x0f || type == 0x85;
}


struct MBREntry {
	uint8_t status;
	uint8_t type;
	uint32_t start;
	uint32_t sectors;

	bool Empty() const { return type == 0 || sectors == 0; }
};


MBREntry
mbr_entry(const uint8_t* sector, int index)
{
	partition_table table;
	memcpy(&table, sector, sizeof(table));
	const partition_descriptor& entry = table.table[index];
	return { entry.active, entry.type, entry.start, entry.size };
}


bool
has_mbr_signature(const uint8_t* sector)
{
	partition_table table;
	memcpy(&table, sector, sizeof(table));
	return table.signature == kPartitionTableSignature;
}


std::string
type_byte_text(uint8_t type)
{
	char text[8];
	snprintf(text, sizeof(text), "0x%02x", type);
	return text;
}

}	// namespace


std::string
ByteRange::Text() const
{
	char text[64];
	// End() is exclusive, so offset 512 with size 512 prints "bytes 512 to 1023". An empty range
	// prints its offset twice, since End() - 1 would wrap at offset 0.
	snprintf(text, sizeof(text), "bytes %llu to %llu",
		(unsigned long long)offset,
		(unsigned long long)(size > 0 ? End() - 1 : offset));
	return text;
}


bool
read_image(int fd, uint64_t offset, void* buffer, size_t size)
{
	uint8_t* bytes = (uint8_t*)buffer;
	while (size > 0) {
		// pread may deliver less than asked, so the loop goes on from where it stopped. An
		// interrupted call is repeated; a return of 0 means the end of the file and counts as a
		// failure.
		ssize_t bytesRead = pread(fd, bytes, size, offset);
		if (bytesRead < 0 && errno == EINTR)
			continue;
		if (bytesRead <= 0)
			return false;
		bytes += bytesRead;
		size -= bytesRead;
		offset += bytesRead;
	}
	return true;
}


bool
ImageLayout::Read(int fd, std::string& error)
{
	// The file position moved here does not matter later, as read_image gives pread its own
	// offsets.
	off_t size = lseek(fd, 0, SEEK_END);
	if (size < 0) {
		error = strerror(errno);
		return false;
	}
	fImageSize = size;

	bool foundGPT = false;
	for (uint32_t sectorSize : kGPTSectorSizes) {
		if (_ReadGPT(fd, sectorSize)) {
			foundGPT = true;
			break;
		}
	}
	if (!foundGPT) {
		// A volume's boot sector also ends in 0x55AA: a file system at byte
		// 0 is not read as a partition table.
		FoundFileSystem found;
		if (probe_file_system(fd, fImageSize, 0, found))
			fFileSystems.push_back(found);
		else
			_ReadMBR(fd);
	}
	// Without a table there is nothing left to probe: a file system at byte 0 was already recorded
	// above.
	if (HasPartitionTable())
		_ProbeFileSystems(fd);
	return true;
}


const ImagePartition*
ImageLayout::FindPartition(uint32_t number) const
{
	// Numbers can have gaps, because unused entries are skipped, so a number cannot serve as an
	// index. The pointer returned points into fPartitions and lasts only as long as that list is
	// unchanged.
	for (const ImagePartition& partition : fPartitions) {
		if (partition.number == number)
			return &partition;
	}
	return nullptr;
}


std::string
ImageLayout::Description() const
{
	if (HasPartitionTable()) {
		size_t count = fPartitions.size();
		return std::string(fScheme == "GPT" ? "a GUID" : "an MBR")
			+ " partition table with " + std::to_string(count) + " partition"
			+ (count == 1 ? "" : "s");
	}
	if (!fFileSystems.empty())
		return "a " + fFileSystems[0].name + " file system";
	return "no partition table and no known file system";
}


bool
ImageLayout::_ReadGPT(int fd, uint32_t sectorSize)
{
	// Three sectors are the least that hold the MBR and two headers. The test also keeps lastLBA
	// from wrapping on an empty image; 1 MiB with 512-byte sectors gives 2047.
	if (fImageSize < uint64_t(sectorSize) * 3)
		return false;
	uint64_t lastLBA = fImageSize / sectorSize - 1;

	GPTHeader primary;
	GPTHeader backup;
	// The primary's own pointer to the backup is tried first, since the backup need not be in the
	// last sector, for example after the image has grown. The last sector is the fallback, and the
	// only way to a backup when the primary is damaged.
	bool hasPrimary = read_gpt_header(fd, 1, sectorSize, fImageSize, primary);
	bool hasBackup = hasPrimary
		&& read_gpt_header(fd, primary.alternateLBA, sectorSize, fImageSize,
			backup);
	if (!hasBackup)
		hasBackup = read_gpt_header(fd, lastLBA, sectorSize, fImageSize, backup);
	if (!hasPrimary && !hasBackup)
		return false;

	fScheme = "GPT";
	fSectorSize = sectorSize;
	fStructures.push_back({ "the protective MBR", { 0, sectorSize } });
	// A damaged primary still owns its place, where a repair rewrites it.
	const GPTHeader& claims = hasPrimary ? primary : backup;
	uint64_t arrayBytes = claims.ArrayBytes();
	ByteRange range;
	if (sector_range(1, sectorSize, sectorSize, fImageSize, range))
		fStructures.push_back({ "the primary GPT header", range });
	// With a damaged primary, the array is assumed at its usual place, LBA 2, with the size that
	// the backup header gives.
	uint64_t primaryEntries = hasPrimary ? primary.entriesLBA : 2;
	if (sector_range(primaryEntries, arrayBytes, sectorSize, fImageSize, range))
		fStructures.push_back({ "the primary GPT entry array", range });
	if (hasBackup) {
		if (sector_range(backup.lba, sectorSize, sectorSize, fImageSize, range))
			fStructures.push_back({ "the backup GPT header", range });
		if (sector_range(backup.entriesLBA, backup.ArrayBytes(), sectorSize,
				fImageSize, range))
			fStructures.push_back({ "the backup GPT entry array", range });
	}

	std::vector<uint8_t> entries;
	const GPTHeader* source = nullptr;
	// A valid header is not enough: its entry array must match its checksum too. Otherwise the
	// backup's array replaces whatever was read into entries.
	if (hasPrimary && read_gpt_entries(fd, primary, sectorSize, fImageSize,
			entries))
		source = &primary;
	else if (hasBackup && read_gpt_entries(fd, backup, sectorSize, fImageSize,
			entries))
		source = &backup;
	// The scheme and the structures stay recorded without partitions, so the image still counts as
	// one with a partition table.
	if (source == nullptr)
		return true;

	static const uint8_t kUnused[16] = {};
	for (uint32_t i = 0; i < source->entryCount; i++) {
		gpt_partition_entry entry;
		// The stride is the entry size from the header, which may be larger than the struct; the
		// bytes beyond the struct are ignored.
		memcpy(&entry, entries.data() + size_t(i) * source->entrySize,
			sizeof(entry));
		uint64_t first = entry.start_block;
		uint64_t last = entry.end_block;
		const uint8_t* type
			= reinterpret_cast<const uint8_t*>(&entry.partition_type);
		ImagePartition partition;
		partition.number = i + 1;
		partition.type = guid_text(type);
		// The last block is inclusive: blocks 2048 to 4095 are 2048 sectors, or 1 MiB at 512 bytes
		// each. Reversed entries are dropped before the subtraction could wrap. A skipped entry
		// still uses up its number, so the later ones keep theirs.
		if (memcmp(type, kUnused, 16) == 0 || last < first
			|| !multiply(first, sectorSize, partition.range.offset)
			|| !multiply(last - first + 1, sectorSize, partition.range.size)
			|| partition.range.End() < partition.range.offset)
			continue;
		fPartitions.push_back(partition);
	}
	return true;
}


void
ImageLayout::_ReadMBR(int fd)
{
	uint8_t table[kMBRSectorSize];
	if (fImageSize < kMBRSectorSize || !read_image(fd, 0, table, sizeof(table))
		|| !has_mbr_signature(table))
		return;
	// All four status bytes are checked before anything is recorded: one bad value means the
	// sector is not taken as a partition table at all.
	for (int i = 0; i < 4; i++) {
		uint8_t status = mbr_entry(table, i).status;
		if (status != 0 && status != 0x80)
			return;
	}

	fScheme = "MBR";
	fStructures.push_back({ "the MBR", { 0, kMBRSectorSize } });
	for (int i = 0; i < 4; i++) {
		MBREntry entry = mbr_entry(table, i);
		if (entry.Empty())
			continue;
		ImagePartition partition;
		partition.number = i + 1;
		// A 32-bit sector number times 512 stays below 2^41, so no overflow check is needed here,
		// unlike for GPT.
		partition.range = { uint64_t(entry.start) * kMBRSectorSize,
			uint64_t(entry.sectors) * kMBRSectorSize };
		partition.extended = is_extended_type(entry.type);
		partition.type = type_byte_text(entry.type);
		fPartitions.push_back(partition);
	}
	// Logical partitions are numbered from 5 through every chain, as the
	// disk tools do.
	std::vector<ImagePartition> primaries = fPartitions;
	// The loop runs over a copy because _ReadLogicalPartitions appends to fPartitions, which can
	// move its elements and would invalidate both the iteration and the reference passed.
	for (const ImagePartition& primary : primaries) {
		if (primary.extended)
			_ReadLogicalPartitions(fd, primary);
	}
}


void
ImageLayout::_ReadLogicalPartitions(int fd, const ImagePartition& extended)
{
	// Numbering goes on after the highest number so far, but from 5 at least: if a first chain
	// ended at 6, the next starts at 7.
	uint32_t number = 5;
	for (const ImagePartition& partition : fPartitions)
		number = partition.number >= number ? partition.number + 1 : number;

	std::set<uint64_t> visited;
	uint64_t record = extended.range.offset;
	for (int i = 0; i < kMaxExtendedRecords; i++) {
		uint8_t table[kMBRSectorSize];
		// The insert fails for a record already seen, which ends a chain that loops back on
		// itself.
		if (record > fImageSize || fImageSize - record < kMBRSectorSize
			|| !visited.insert(record).second
			|| !read_image(fd, record, table, sizeof(table))
			|| !has_mbr_signature(table))
			return;

		MBREntry logical = mbr_entry(table, 0);
		MBREntry link = mbr_entry(table, 1);
		std::string name = "an extended boot record";
		if (!logical.Empty()) {
			ImagePartition partition;
			partition.number = number++;
			// A logical partition's start counts from its own record, but the link below counts
			// from the start of the extended partition. With that at sector 2048, a link of 4096
			// leads to a record at sector 6144, and a logical start of 63 there means sector 6207.
			partition.range = { record + uint64_t(logical.start) * kMBRSectorSize,
				uint64_t(logical.sectors) * kMBRSectorSize };
			partition.type = type_byte_text(logical.type);
			fPartitions.push_back(partition);
			name = "the extended boot record of partition "
				+ std::to_string(partition.number);
		}
		// The record is listed even when it holds no logical partition, as it may still carry the
		// link to the next one.
		fStructures.push_back({ name, { record, kMBRSectorSize } });
		if (link.Empty() || !is_extended_type(link.type))
			return;
		record = extended.range.offset + uint64_t(link.start) * kMBRSectorSize;
	}
}


void
ImageLayout::_ProbeFileSystems(int fd)
{
	for (const ImagePartition& partition : fPartitions) {
		FoundFileSystem found;
		// An extended partition begins with a boot record, not a file system; the logical
		// partitions inside it have their own entries in the list.
		if (!partition.extended
			&& probe_file_system(fd, fImageSize, partition.range.offset, found))
			fFileSystems.push_back(found);
	}
}

}	// namespace image_guard
