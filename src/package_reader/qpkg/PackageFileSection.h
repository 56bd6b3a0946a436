// One metadata section of a package file, loaded into memory.
#ifndef PACKAGE_READER_PACKAGE_FILE_SECTION_H
#define PACKAGE_READER_PACKAGE_FILE_SECTION_H

#include <SupportDefs.h>

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {

struct PackageFileSection {
	uint32 uncompressedLength;
	uint8* data;				// owned
	uint64 offset;				// in the uncompressed heap
	uint64 currentOffset;		// read cursor inside data
	uint64 stringsLength;
	uint64 stringsCount;
	char** strings;				// owned array, pointing into data
	const char* name;

	explicit PackageFileSection(const char* sectionName)
		:
		uncompressedLength(0),
		data(nullptr),
		offset(0),
		currentOffset(0),
		stringsLength(0),
		stringsCount(0),
		strings(nullptr),
		name(sectionName)
	{
	}
};

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit

#endif
