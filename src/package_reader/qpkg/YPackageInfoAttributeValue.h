// One piece of package information (name, version, a dependency, a user,
// ...) as the package-info handlers collect it. Strings point into the
// reader's sections.
#ifndef PACKAGE_READER_Y_PACKAGE_INFO_ATTRIBUTE_VALUE_H
#define PACKAGE_READER_Y_PACKAGE_INFO_ATTRIBUTE_VALUE_H

#include <SupportDefs.h>

namespace YPackageKit {

enum YPackageInfoAttributeID {
	kPackageInfoAttributeName = 0,
	kPackageInfoAttributeSummary,
	kPackageInfoAttributeDescription,
	kPackageInfoAttributeVendor,
	kPackageInfoAttributePackager,
	kPackageInfoAttributeArchitecture,
	kPackageInfoAttributeVersion,
	kPackageInfoAttributeCopyrights,
	kPackageInfoAttributeLicenses,
	kPackageInfoAttributeProvides,
	// This id and the next three (10 to 13) must stay consecutive and in this order, because
	// PackageAttributeHandler computes them as an offset from this one.
	kPackageInfoAttributeRequires,
	kPackageInfoAttributeSupplements,
	kPackageInfoAttributeConflicts,
	kPackageInfoAttributeFreshens,
	kPackageInfoAttributeReplaces,
	kPackageInfoAttributeFlags,
	kPackageInfoAttributeURLs,
	kPackageInfoAttributeSourceURLs,
	kPackageInfoAttributeChecksum,
	kPackageInfoAttributeInstallPath,
	kPackageInfoAttributeBasePackage,
	kPackageInfoAttributeGlobalWritableFiles,
	kPackageInfoAttributeUserSettingsFiles,
	kPackageInfoAttributeUsers,
	kPackageInfoAttributeGroups,
	kPackageInfoAttributePostInstallScripts,
	kPackageInfoAttributePreUninstallScripts,
	// One past the last real id, 26; a cleared value carries it.
	kPackageInfoAttributeNone = 27,
};

// Highest valid values of the numbered fields.
static const uint64 kMaxPackageArchitecture = 10;
static const uint32 kMaxResolvableOperator = 5;
// The child handler refuses larger numbers, so the "unset" marker 3 cannot come from a package.
static const uint32 kMaxWritableFileUpdateType = 2;
// "not given" for a global writable file's update type.
static const uint32 kWritableFileUpdateTypeUnset = 3;

struct YPackageVersionData {
	const char* major;
	const char* minor;
	const char* micro;
	const char* preRelease;
	uint32 revision;
};

// The two flags tell a version that was given from one that was not; Clear() leaves both false.
struct YPackageResolvableData {
	const char* name;
	bool haveVersion;
	bool haveCompatibleVersion;
	YPackageVersionData version;
	YPackageVersionData compatibleVersion;
};

// Cleared storage has op 0, so haveOpAndVersion and not op tells whether an operator was given.
struct YPackageResolvableExpressionData {
	const char* name;
	bool haveOpAndVersion;
	uint32 op;
	YPackageVersionData version;
};

struct YGlobalWritableFileInfoData {
	const char* path;
	uint32 updateType;
	bool isDirectory;
};

struct YUserSettingsFileInfoData {
	const char* path;
	const char* templatePath;
	bool isDirectory;
};

struct YUserData {
	const char* name;
	const char* realName;
	const char* home;
	const char* shell;
	const char* const* groups;
	size_t groupCount;
};

// The union's members share their bytes, so only the one that attributeID stands for may be read,
// and filling one overwrites the others.
struct YPackageInfoAttributeValue {
	union {
		const char* string;
		uint64 unsignedInt;
		YPackageVersionData version;
		YPackageResolvableData resolvable;
		YPackageResolvableExpressionData resolvableExpression;
		YGlobalWritableFileInfoData globalWritableFileInfo;
		YUserSettingsFileInfoData userSettingsFileInfo;
		YUserData user;
		// Clear() zeroes the union through this array, so no member may outgrow it. With 64-bit
		// pointers YPackageResolvableData fills it exactly: 8 bytes of name, 8 of padded flags and
		// two versions of 40 make 96.
		uint8 storage[96];
	};
	int32 attributeID;

	YPackageInfoAttributeValue() { Clear(); }

	void Clear();
};

static_assert(sizeof(((YPackageInfoAttributeValue*)nullptr)->storage) == 96,
	"the value's union is 96 bytes");

}	// namespace YPackageKit

#endif
