// GPT disk images built byte by byte for the tests: headers, entry arrays
// and their CRCs written at the offsets the format prescribes, with zlib's
// CRC-32 so that the loader's own CRC is not checked against itself. The
// accessors let a test damage exactly one field afterwards.
#ifndef TEST_GPT_IMAGE_H
#define TEST_GPT_IMAGE_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include <partitioning_systems/disk_reader.h>

namespace test {

// The 16 on-disk bytes of a GUID in its text form: the first three groups
// little-endian, the last two byte by byte.
inline std::vector<uint8_t>
guid_bytes(const std::string& text)
{
	auto hex = [&](size_t position, size_t count) {
		return std::stoull(text.substr(position, count), nullptr, 16);
	};
	std::vector<uint8_t> bytes(16);
	uint32_t data1 = hex(0, 8);
	uint16_t data2 = hex(9, 4);
	uint16_t data3 = hex(14, 4);
	memcpy(&bytes[0], &data1, 4);
	memcpy(&bytes[4], &data2, 2);
	memcpy(&bytes[6], &data3, 2);
	for (int i = 0; i < 2; i++)
		bytes[8 + i] = hex(19 + 2 * i, 2);
	for (int i = 0; i < 6; i++)
		bytes[10 + i] = hex(24 + 2 * i, 2);
	return bytes;
}

inline const char* const kLinuxDataGUID = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";
inline const char* const kEfiSystemGUID = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";
inline const char* const kYeoGUID = "59465331-3BA3-10F1-802A-5175656C7421";
inline const char* const kUnknownGUID = "01234567-89AB-CDEF-0123-456789ABCDEF";

struct GptEntryFields {
	std::string type;
	uint64_t start;
	uint64_t end;
	std::u16string name;
	uint64_t attributes = 0;
};

// Header field offsets.
enum {
	kSignatureField = 0,
	kHeaderCRCField = 16,
	kAbsoluteBlockField = 24,
	kAlternateBlockField = 32,
	kEntriesBlockField = 72,
	kEntryCountField = 80,
	kEntrySizeField = 84,
	kEntriesCRCField = 88,
};

class GptImage {
public:
	GptImage(uint64_t blockCount, uint32_t blockSize = 512,
		uint32_t entryCount = 128, uint32_t entrySize = 128)
		:
		data(blockCount * blockSize),
		fBlockCount(blockCount),
		fBlockSize(blockSize),
		fEntryCount(entryCount),
		fEntrySize(entrySize),
		fEntries((size_t)entryCount * entrySize)
	{
	}

	void SetEntry(uint32_t index, const GptEntryFields& fields)
	{
		uint8_t* entry = &fEntries[(size_t)index * fEntrySize];
		memset(entry, 0, fEntrySize);
		std::vector<uint8_t> type = guid_bytes(fields.type);
		memcpy(entry, type.data(), 16);
		for (int i = 0; i < 16; i++)
			entry[16 + i] = 0xA0 + index + i;
		Put64(entry + 32, fields.start);
		Put64(entry + 40, fields.end);
		Put64(entry + 48, fields.attributes);
		for (size_t i = 0; i < fields.name.size() && i < 36; i++) {
			uint16_t unit = fields.name[i];
			memcpy(entry + 56 + 2 * i, &unit, 2);
		}
	}

	uint64_t LastBlock() const { return fBlockCount - 1; }
	uint64_t ArrayBlocks() const
	{
		return ((uint64_t)fEntryCount * fEntrySize + fBlockSize - 1)
			/ fBlockSize;
	}
	uint64_t BackupEntriesBlock() const
		{ return LastBlock() - ArrayBlocks(); }

	// Protective MBR, both arrays, both headers.
	void Write()
	{
		WriteProtectiveMBR();
		if (!fEntries.empty()) {
			memcpy(&data[2 * fBlockSize], fEntries.data(), fEntries.size());
			memcpy(&data[BackupEntriesBlock() * fBlockSize], fEntries.data(),
				fEntries.size());
		}
		WriteHeader(true);
		WriteHeader(false);
	}

	size_t HeaderOffset(bool primary) const
		{ return (primary ? 1 : LastBlock()) * fBlockSize; }
	size_t EntriesOffset(bool primary) const
		{ return (primary ? 2 : BackupEntriesBlock()) * fBlockSize; }

	uint32_t Get32(bool primary, size_t field) const
	{
		uint32_t value;
		memcpy(&value, &data[HeaderOffset(primary) + field], 4);
		return value;
	}

	// Changes one header field and, unless told otherwise, its CRC so that
	// only the field itself is wrong.
	void Set32(bool primary, size_t field, uint32_t value, bool fixCRC = true)
	{
		memcpy(&data[HeaderOffset(primary) + field], &value, 4);
		if (fixCRC)
			FixHeaderCRC(primary);
	}

	void Set64(bool primary, size_t field, uint64_t value, bool fixCRC = true)
	{
		Put64(&data[HeaderOffset(primary) + field], value);
		if (fixCRC)
			FixHeaderCRC(primary);
	}

	void FixHeaderCRC(bool primary)
	{
		uint8_t* header = &data[HeaderOffset(primary)];
		memset(header + kHeaderCRCField, 0, 4);
		uint32_t crc = ::crc32(0, header, 92);
		memcpy(header + kHeaderCRCField, &crc, 4);
	}

	// Recomputes a header's entries CRC over the array it points at, as far
	// as that lies inside the image, then the header CRC.
	void FixEntriesCRC(bool primary)
	{
		uint64_t entriesBlock;
		memcpy(&entriesBlock, &data[HeaderOffset(primary) + kEntriesBlockField],
			8);
		uint64_t size = (uint64_t)Get32(primary, kEntryCountField)
			* Get32(primary, kEntrySizeField);
		if (entriesBlock < fBlockCount
			&& size <= (fBlockCount - entriesBlock) * fBlockSize) {
			uint32_t crc = ::crc32(0, &data[entriesBlock * fBlockSize], size);
			Set32(primary, kEntriesCRCField, crc, false);
		}
		FixHeaderCRC(primary);
	}

	// Flips a byte, leaving every CRC as it was.
	void Damage(size_t offset) { data[offset] ^= 0x5A; }

	std::vector<uint8_t> data;

private:
	static void Put64(uint8_t* target, uint64_t value)
		{ memcpy(target, &value, 8); }

	void WriteProtectiveMBR()
	{
		uint8_t* entry = &data[446];
		entry[4] = 0xEE;
		uint32_t start = 1;
		uint32_t size = fBlockCount - 1 > 0xFFFFFFFF
			? 0xFFFFFFFF : (uint32_t)(fBlockCount - 1);
		memcpy(entry + 8, &start, 4);
		memcpy(entry + 12, &size, 4);
		data[510] = 0x55;
		data[511] = 0xAA;
	}

	void WriteHeader(bool primary)
	{
		uint8_t* header = &data[HeaderOffset(primary)];
		memset(header, 0, 92);
		memcpy(header, "EFI PART", 8);
		uint32_t revision = 0x10000;
		uint32_t headerSize = 92;
		memcpy(header + 8, &revision, 4);
		memcpy(header + 12, &headerSize, 4);
		Put64(header + kAbsoluteBlockField, primary ? 1 : LastBlock());
		Put64(header + kAlternateBlockField, primary ? LastBlock() : 1);
		Put64(header + 40, 2 + ArrayBlocks());
		Put64(header + 48, BackupEntriesBlock() - 1);
		for (int i = 0; i < 16; i++)
			header[56 + i] = 0x10 + i;
		Put64(header + kEntriesBlockField, primary ? 2 : BackupEntriesBlock());
		memcpy(header + kEntryCountField, &fEntryCount, 4);
		memcpy(header + kEntrySizeField, &fEntrySize, 4);
		uint32_t entriesCRC = ::crc32(0, fEntries.data(), fEntries.size());
		memcpy(header + kEntriesCRCField, &entriesCRC, 4);
		FixHeaderCRC(primary);
	}

	uint64_t fBlockCount;
	uint32_t fBlockSize;
	uint32_t fEntryCount;
	uint32_t fEntrySize;
	std::vector<uint8_t> fEntries;
};

// A DiskReader over bytes; reads that touch [failStart, failEnd) fail.
class BufferReader : public DiskReader {
public:
	explicit BufferReader(const std::vector<uint8_t>& bytes)
		: fBytes(bytes) {}

	void FailRange(off_t start, off_t end)
	{
		fFailStart = start;
		fFailEnd = end;
	}

	ssize_t ReadAt(off_t pos, void* buffer, size_t size) override
	{
		if (pos < 0)
			return STATUS_BAD_VALUE;
		uint64_t start = pos;
		if (start < (uint64_t)fFailEnd && start + size > (uint64_t)fFailStart)
			return STATUS_IO_ERROR;
		if ((uint64_t)pos >= fBytes.size())
			return 0;
		size_t length = std::min<uint64_t>(size, fBytes.size() - pos);
		memcpy(buffer, fBytes.data() + pos, length);
		return length;
	}

private:
	const std::vector<uint8_t>& fBytes;
	off_t fFailStart = 0;
	off_t fFailEnd = 0;
};

}	// namespace test

#endif
