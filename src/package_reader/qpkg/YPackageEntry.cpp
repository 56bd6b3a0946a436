#include "qpkg/YPackageEntry.h"

namespace YPackageKit {
namespace YQPKG {

// A regular file readable by everyone until the TOC says otherwise.
static const uint32 kDefaultEntryMode = 0x8000 | 0444;


YPackageEntry::YPackageEntry(YPackageEntry* parent, const char* name)
	:
	fParent(parent),
	fName(name),
	fUserToken(nullptr),
	fMode(kDefaultEntryMode),
	fAccessTime{0, 0},
	fModifiedTime{0, 0},
	fCreationTime{0, 0},
	fSymlinkPath(nullptr)
{
}

}	// namespace YQPKG
}	// namespace YPackageKit
