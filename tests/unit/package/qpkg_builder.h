// Package files written byte by byte for tests: every header field at its
// offset, big-endian, the heap cut into 64 KiB chunks (compressed with the
// host's zlib or zstd, or stored), the chunk-size table, both sections
// with their string tables, and attribute trees from tags and values
// encoded here. Nothing of the reader's own definitions is used, so a
// reader that misplaces a field disagrees with these files.
#ifndef TEST_QPKG_BUILDER_H
#define TEST_QPKG_BUILDER_H

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <zlib.h>
#include <zstd.h>

namespace test {
namespace qpkg {

// Attribute ids used by the tests (the format's numbering).
enum : uint8_t {
	kDirEntry = 0, kFileType = 1, kFilePermissions = 2, kFileUser = 3,
	kFileAtime = 5, kFileMtime = 6, kFileCrtime = 7, kFileAtimeNanos = 8,
	kFileMtimeNanos = 9, kFileCrtimeNanos = 10, kFileAttribute = 11,
	kFileAttributeType = 12, kData = 13, kSymlinkPath = 14,
	kPackageName = 15, kPackageSummary = 16, kPackageDescription = 17,
	kPackageVendor = 18, kPackagePackager = 19, kPackageFlags = 20,
	kPackageArchitecture = 21, kVersionMajor = 22, kVersionMinor = 23,
	kVersionMicro = 24, kVersionRevision = 25, kPackageCopyright = 26,
	kPackageLicense = 27, kPackageProvides = 28, kPackageRequires = 29,
	kPackageSupplements = 30, kPackageConflicts = 31, kPackageFreshens = 32,
	kPackageReplaces = 33, kResolvableOperator = 34, kPackageChecksum = 35,
	kVersionPrerelease = 36, kProvidesCompatible = 37, kPackageUrl = 38,
	kPackageSourceUrl = 39, kInstallPath = 40, kBasePackage = 41,
	kGlobalWritableFile = 42, kUserSettingsFile = 43,
	kWritableFileUpdateType = 44, kSettingsFileTemplate = 45,
	kPackageUser = 46, kUserRealName = 47, kUserHome = 48, kUserShell = 49,
	kUserGroup = 50, kPackageGroup = 51, kPostInstallScript = 52,
	kIsWritableDirectory = 53, kPreUninstallScript = 55,
};

enum : uint8_t { kTypeInt = 1, kTypeUint = 2, kTypeString = 3, kTypeRaw = 4 };

inline std::string
leb128(uint64_t value)
{
	std::string bytes;
	do {
		uint8_t byte = value & 0x7f;
		value >>= 7;
		if (value != 0)
			byte |= 0x80;
		bytes += (char)byte;
	} while (value != 0);
	return bytes;
}

inline std::string
tag(uint8_t id, uint8_t type, uint8_t encoding, bool hasChildren)
{
	uint64_t packed = ((uint64_t)encoding << 11)
		| ((uint64_t)(hasChildren ? 1 : 0) << 10) | ((uint64_t)type << 7) | id;
	return leb128(packed + 1);
}

inline std::string
big_endian(uint64_t value, size_t size)
{
	std::string bytes(size, '\0');
	for (size_t i = 0; i < size; i++)
		bytes[size - 1 - i] = (char)(value >> (8 * i));
	return bytes;
}

// One attribute: tag, value, and (with children) the child list and its
// terminating 0.
struct Attribute {
	std::string bytes;

	Attribute& Children(const std::vector<Attribute>& children)
	{
		for (const Attribute& child : children)
			bytes += child.bytes;
		bytes += '\0';
		return *this;
	}
};

// Integer of 1, 2, 4 or 8 bytes (encoding 0 to 3).
inline Attribute
uint_attribute(uint8_t id, uint64_t value, uint8_t encoding = 3,
	bool hasChildren = false, uint8_t type = kTypeUint)
{
	static const size_t kSizes[] = {1, 2, 4, 8};
	return {tag(id, type, encoding, hasChildren)
		+ big_endian(value, kSizes[encoding & 3])};
}

inline Attribute
string_attribute(uint8_t id, const std::string& value,
	bool hasChildren = false)
{
	return {tag(id, kTypeString, 0, hasChildren) + value + '\0'};
}

inline Attribute
table_string_attribute(uint8_t id, uint64_t index, bool hasChildren = false)
{
	return {tag(id, kTypeString, 1, hasChildren) + leb128(index)};
}

inline Attribute
inline_data_attribute(const std::string& data, bool hasChildren = false)
{
	return {tag(kData, kTypeRaw, 0, hasChildren) + leb128(data.size())
		+ data};
}

inline Attribute
heap_data_attribute(uint64_t size, uint64_t offset, bool hasChildren = false)
{
	return {tag(kData, kTypeRaw, 1, hasChildren) + leb128(size)
		+ leb128(offset)};
}

// A directory entry with children.
inline Attribute
entry(const std::string& name, const std::vector<Attribute>& children)
{
	return string_attribute(kDirEntry, name, true).Children(children);
}

inline std::string
attribute_list(const std::vector<Attribute>& attributes)
{
	std::string bytes;
	for (const Attribute& attribute : attributes)
		bytes += attribute.bytes;
	return bytes + '\0';
}

// A strings subsection: each string with its NUL, then the final NUL.
inline std::string
strings_table(const std::vector<std::string>& strings)
{
	if (strings.empty())
		return "";
	std::string bytes;
	for (const std::string& string : strings)
		bytes += string + '\0';
	return bytes + '\0';
}

enum Compression { kNone = 0, kZlib = 1, kZstd = 2 };

// The compressed heap: chunks back to back, then the size table (sizes
// minus one, big-endian 16 bit) for every chunk but the last. A chunk
// that does not get smaller is stored as it is.
inline std::string
compress_heap(const std::string& heap, Compression compression,
	int level = 9)
{
	if (compression == kNone)
		return heap;
	std::string chunks;
	std::string table;
	for (size_t offset = 0; offset < heap.size(); offset += 65536) {
		std::string chunk = heap.substr(offset, 65536);
		std::string compressed(chunk.size() + 1024, '\0');
		size_t size;
		if (compression == kZlib) {
			uLongf length = compressed.size();
			compress2((Bytef*)&compressed[0], &length,
				(const Bytef*)chunk.data(), chunk.size(), level);
			size = length;
		} else {
			size = ZSTD_compress(&compressed[0], compressed.size(),
				chunk.data(), chunk.size(), level);
		}
		compressed.resize(size);
		if (compressed.size() >= chunk.size())
			compressed = chunk;
		chunks += compressed;
		if (offset + 65536 < heap.size())
			table += big_endian(compressed.size() - 1, 2);
	}
	return chunks + table;
}

// A whole package. The heap is `data` (what entries refer to), then the
// TOC, then the package attributes. Fields can be changed after Build()
// with the Put helpers.
struct Package {
	std::string data;
	std::vector<std::string> tocStrings;
	std::string tocTree = std::string(1, '\0');
	std::vector<std::string> attributeStrings;
	std::string attributeTree = std::string(1, '\0');
	Compression compression = kNone;
	uint16_t minorVersion = 1;
	uint16_t headerSize = 80;

	std::string TOCSection() const
		{ return strings_table(tocStrings) + tocTree; }
	std::string AttributesSection() const
		{ return strings_table(attributeStrings) + attributeTree; }
	std::string Heap() const
		{ return data + TOCSection() + AttributesSection(); }

	std::string Build() const
	{
		std::string heap = Heap();
		std::string stored = compress_heap(heap, compression);
		std::string file(headerSize, '\0');
		file += stored;
		Put(file, 0, 0x71706b67, 4);
		Put(file, 4, headerSize, 2);
		Put(file, 6, 2, 2);
		Put(file, 8, file.size(), 8);
		Put(file, 16, minorVersion, 2);
		Put(file, 18, compression, 2);
		Put(file, 20, 65536, 4);
		Put(file, 24, stored.size(), 8);
		Put(file, 32, heap.size(), 8);
		std::string attributes = AttributesSection();
		std::string toc = TOCSection();
		Put(file, 40, attributes.size(), 4);
		Put(file, 44, strings_table(attributeStrings).size(), 4);
		Put(file, 48, attributeStrings.size(), 4);
		Put(file, 56, toc.size(), 8);
		Put(file, 64, strings_table(tocStrings).size(), 8);
		Put(file, 72, tocStrings.size(), 8);
		return file;
	}

	static void Put(std::string& file, size_t offset, uint64_t value,
		size_t size)
	{
		file.replace(offset, size, big_endian(value, size));
	}
};

// Header field offsets and sizes, for tests that break one.
struct Field {
	size_t offset;
	size_t size;
};
static const Field kMagic = {0, 4};
static const Field kHeaderSize = {4, 2};
static const Field kVersion = {6, 2};
static const Field kTotalSize = {8, 8};
static const Field kMinorVersion = {16, 2};
static const Field kHeapCompression = {18, 2};
static const Field kHeapSizeCompressed = {24, 8};
static const Field kHeapSizeUncompressed = {32, 8};
static const Field kAttributesLength = {40, 4};
static const Field kAttributesStringsLength = {44, 4};
static const Field kAttributesStringsCount = {48, 4};
static const Field kTOCLength = {56, 8};
static const Field kTOCStringsLength = {64, 8};
static const Field kTOCStringsCount = {72, 8};

inline void
put_field(std::string& file, Field field, uint64_t value)
{
	Package::Put(file, field.offset, value, field.size);
}

inline uint64_t
get_field(const std::string& file, Field field)
{
	uint64_t value = 0;
	for (size_t i = 0; i < field.size; i++)
		value = (value << 8) | (uint8_t)file[field.offset + i];
	return value;
}

}	// namespace qpkg
}	// namespace test

#endif
