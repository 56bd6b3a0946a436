// One entry of a package's TOC as the content handler receives it. Names
// and strings point into the reader's sections.
#ifndef PACKAGE_READER_Y_PACKAGE_ENTRY_H
#define PACKAGE_READER_Y_PACKAGE_ENTRY_H

#include <SupportDefs.h>

#include "heap/YPackageData.h"

namespace YPackageKit {
namespace YQPKG {

// A point in time in two parts, which YPackageEntry sets independently of each other.
struct YPackageTime {
	int64 seconds;
	int64 nanos;
};

// Keeps the name and symlink path as bare pointers and copies neither, so both strings must stay
// valid for as long as the entry is read.
class YPackageEntry {
public:
	YPackageEntry(YPackageEntry* parent, const char* name);

	YPackageEntry* Parent() const { return fParent; }
	const char* Name() const { return fName; }
	void* UserToken() const { return fUserToken; }
	// The token is only stored and returned here; the entry neither reads nor frees what it points
	// to.
	void SetUserToken(void* token) { fUserToken = token; }

	uint32 Mode() const { return fMode; }
	void SetMode(uint32 mode) { fMode = mode; }

	const YPackageTime& AccessTime() const { return fAccessTime; }
	const YPackageTime& ModifiedTime() const { return fModifiedTime; }
	const YPackageTime& CreationTime() const { return fCreationTime; }
	// Changes the seconds and leaves the nanos alone, so the two parts may arrive in either order.
	// The unsigned value widens without a sign: 0xffffffff becomes 4294967295, not -1.
	void SetAccessTime(uint32 seconds) { fAccessTime.seconds = seconds; }
	void SetModifiedTime(uint32 seconds) { fModifiedTime.seconds = seconds; }
	void SetCreationTime(uint32 seconds) { fCreationTime.seconds = seconds; }
	void SetAccessTimeNanos(uint32 nanos) { fAccessTime.nanos = nanos; }
	void SetModifiedTimeNanos(uint32 nanos) { fModifiedTime.nanos = nanos; }
	void SetCreationTimeNanos(uint32 nanos) { fCreationTime.nanos = nanos; }

	const YPackageData& Data() const { return fData; }
	YPackageData& Data() { return fData; }

	// Null until SetSymlinkPath() is given a path.
	const char* SymlinkPath() const { return fSymlinkPath; }
	void SetSymlinkPath(const char* path) { fSymlinkPath = path; }

private:
	YPackageEntry* fParent;
	const char* fName;
	void* fUserToken;
	uint32 fMode;
	YPackageTime fAccessTime;
	YPackageTime fModifiedTime;
	YPackageTime fCreationTime;
	YPackageData fData;
	const char* fSymlinkPath;
};

}	// namespace YQPKG
}	// namespace YPackageKit

#endif
