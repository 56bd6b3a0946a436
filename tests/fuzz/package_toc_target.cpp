// The TOC walk: the input is the TOC section (its first two bytes give
// the string table's length, the next two its count) of an otherwise
// valid uncompressed package, so mutations reach the attribute tree
// instead of dying in the header checks.
#include <string.h>

#include <vector>

#include "io/YMemoryIO.h"
#include "loader_harness.h"
#include "package_reading.h"
#include "qpkg/qpkg_format.h"

using namespace YPackageKit::YQPKG;

namespace {

void
put(std::vector<uint8_t>& file, size_t offset, uint64_t value, size_t size)
{
	for (size_t i = 0; i < size; i++)
		file[offset + size - 1 - i] = (uint8_t)(value >> (8 * i));
}

}	// namespace


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size < 4 || size > 1024 * 1024)
		return 0;
	uint64_t stringsLength = ((uint64_t)data[0] << 8) | data[1];
	uint64_t stringsCount = ((uint64_t)data[2] << 8) | data[3];
	const uint8_t* toc = data + 4;
	size_t tocSize = size - 4;

	// Header, the TOC, then a package attributes section of one 0.
	std::vector<uint8_t> file(sizeof(qpkg_header) + tocSize + 1, 0);
	memcpy(&file[sizeof(qpkg_header)], toc, tocSize);
	uint64_t heapSize = tocSize + 1;
	put(file, 0, kQPKGMagic, 4);
	put(file, 4, sizeof(qpkg_header), 2);
	put(file, 6, kQPKGVersion, 2);
	put(file, 8, file.size(), 8);
	put(file, 16, data[0] & 1 ? 2 : 1, 2);
	put(file, 24, heapSize, 8);
	put(file, 32, heapSize, 8);
	put(file, 40, 1, 4);
	put(file, 56, tocSize, 8);
	put(file, 64, stringsLength, 8);
	put(file, 72, stringsCount, 8);

	fuzz::begin_input();
	{
		YMemoryIO stream((const void*)file.data(), file.size());
		fuzz::SilentErrorOutput errors;
		YPackageKit::YQPKG::YPrivate::PackageReaderImpl reader(&errors);
		if (reader.Init(&stream, false, 0) == STATUS_OK)
			fuzz::parse_and_read(reader);
	}
	fuzz::end_input();
	return 0;
}
