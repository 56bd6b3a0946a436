// The outer layout of a package file: the header, the heap compression
// codes and the section limits. Every number in the file is big-endian.
// Shared by the reader and the package writer; only SupportDefs.h is
// included, so host tools can use it too.
#ifndef PACKAGE_READER_QPKG_FORMAT_H
#define PACKAGE_READER_QPKG_FORMAT_H

#include <SupportDefs.h>

namespace YPackageKit {
namespace YQPKG {

static const uint32 kQPKGMagic = 0x71706B67;	// "qpkg"
static const uint16 kQPKGVersion = 2;
static const uint16 kQPKGMinorVersion = 1;

enum {
	kQPKGCompressionNone = 0,
	kQPKGCompressionZlib = 1,
	kQPKGCompressionZstd = 2,
};

// The heap is split into chunks of this many uncompressed bytes.
static const uint32 kQPKGHeapChunkSize = 65536;

static const uint64 kMaxAttributesSectionLength = 0x100000;
static const uint64 kMaxTOCSectionLength = 0x4000000;

enum YQPKGPackageSectionID {
	kQPKGSectionTOC = 2,
	kQPKGSectionPackageAttributes = 3,
};

struct qpkg_header {
	uint32 magic;
	uint16 header_size;
	uint16 version;
	uint64 total_size;
	uint16 minor_version;
	uint16 heap_compression;
	uint32 heap_chunk_size;
	uint64 heap_size_compressed;
	uint64 heap_size_uncompressed;
	uint32 attributes_length;
	uint32 attributes_strings_length;
	uint32 attributes_strings_count;
	uint32 reserved;
	uint64 toc_length;
	uint64 toc_strings_length;
	uint64 toc_strings_count;
} __attribute__((packed));

static_assert(sizeof(qpkg_header) == 80, "the header is 80 bytes");

}	// namespace YQPKG
}	// namespace YPackageKit

#endif
