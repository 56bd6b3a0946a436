// The attributes of the package format: ids, their names and the value
// type each id must carry. Shared by the reader and the package writer.
#ifndef PACKAGE_READER_QPKG_ATTRIBUTES_H
#define PACKAGE_READER_QPKG_ATTRIBUTES_H

#include <SupportDefs.h>

namespace YPackageKit {
namespace YQPKG {

// Value types.
enum {
	// Zero is kept free of real types, so an entry left out at the end of kAttributeTypes reads as
	// invalid. A type has three bits in the attribute tag, so values must stay below 8.
	kQPKGTypeInvalid = 0,
	kQPKGTypeInt = 1,
	kQPKGTypeUint = 2,
	kQPKGTypeString = 3,
	kQPKGTypeRaw = 4,
};

// Value encodings, by type.
enum {
	// Encoding numbers start again at 0 for each type, so they mean nothing without it: 1 stands
	// for a 16-bit integer, a string from the table or raw data on the heap. The tag has two bits
	// for them, which leaves no room beyond 3.
	kQPKGEncodingInt8 = 0,
	kQPKGEncodingInt16 = 1,
	kQPKGEncodingInt32 = 2,
	kQPKGEncodingInt64 = 3,

	kQPKGEncodingStringInline = 0,
	kQPKGEncodingStringTable = 1,

	kQPKGEncodingRawInline = 0,
	kQPKGEncodingRawHeap = 1,
};

// Attribute ids.
enum {
	// The ids become part of the attribute tags and also index the two tables below. Renumbering
	// one would change the meaning of existing packages and misalign its name and type.
	kAttributeDirEntry = 0,
	kAttributeFileType = 1,
	kAttributeFilePermissions = 2,
	kAttributeFileUser = 3,
	kAttributeFileGroup = 4,
	kAttributeFileAtime = 5,
	kAttributeFileMtime = 6,
	kAttributeFileCrtime = 7,
	kAttributeFileAtimeNanos = 8,
	kAttributeFileMtimeNanos = 9,
	kAttributeFileCrtimeNanos = 10,
	kAttributeFileAttribute = 11,
	kAttributeFileAttributeType = 12,
	kAttributeData = 13,
	kAttributeSymlinkPath = 14,
	kAttributePackageName = 15,
	kAttributePackageSummary = 16,
	kAttributePackageDescription = 17,
	kAttributePackageVendor = 18,
	kAttributePackagePackager = 19,
	kAttributePackageFlags = 20,
	kAttributePackageArchitecture = 21,
	kAttributePackageVersionMajor = 22,
	kAttributePackageVersionMinor = 23,
	kAttributePackageVersionMicro = 24,
	kAttributePackageVersionRevision = 25,
	kAttributePackageCopyright = 26,
	kAttributePackageLicense = 27,
	kAttributePackageProvides = 28,
	kAttributePackageRequires = 29,
	kAttributePackageSupplements = 30,
	kAttributePackageConflicts = 31,
	kAttributePackageFreshens = 32,
	kAttributePackageReplaces = 33,
	kAttributePackageResolvableOperator = 34,
	kAttributePackageChecksum = 35,
	kAttributePackageVersionPrerelease = 36,
	kAttributePackageProvidesCompatible = 37,
	kAttributePackageUrl = 38,
	kAttributePackageSourceUrl = 39,
	kAttributePackageInstallPath = 40,
	kAttributePackageBasePackage = 41,
	kAttributePackageGlobalWritableFile = 42,
	kAttributePackageUserSettingsFile = 43,
	kAttributePackageWritableFileUpdateType = 44,
	kAttributePackageSettingsFileTemplate = 45,
	kAttributePackageUser = 46,
	kAttributePackageUserRealName = 47,
	kAttributePackageUserHome = 48,
	kAttributePackageUserShell = 49,
	kAttributePackageUserGroup = 50,
	kAttributePackageGroup = 51,
	kAttributePackagePostInstallScript = 52,
	kAttributePackageIsWritableDirectory = 53,
	kAttributePackage = 54,
	kAttributePackagePreUninstallScript = 55,
	// One past the last real id, and the size of both tables. A new id takes this number and moves
	// the count and kAttributeNone up by one. As kAttributeNone has the same value, it must not be
	// used as an index.
	kAttributeIDCount = 56,
	// The id of the root of a section, in low-level parsing.
	kAttributeNone = 56,
};

// Values of "file:type".
enum {
	kQPKGFileTypeFile = 0,
	kQPKGFileTypeDirectory = 1,
	kQPKGFileTypeSymlink = 2,
};

// Indexed by attribute id, so the order must match the enum exactly: entry 15 is "package:name",
// as kAttributePackageName is 15. A missing entry at the end still compiles and leaves a null
// pointer, while one too many is an error.
inline constexpr const char* kAttributeNames[kAttributeIDCount] = {
	"dir:entry",
	"file:type",
	"file:permissions",
	"file:user",
	"file:group",
	"file:atime",
	"file:mtime",
	"file:crtime",
	"file:atime:nanos",
	"file:mtime:nanos",
	"file:crtime:nanos",
	"file:attribute",
	"file:attribute:type",
	"data",
	"symlink:path",
	"package:name",
	"package:summary",
	"package:description",
	"package:vendor",
	"package:packager",
	"package:flags",
	"package:architecture",
	"package:version.major",
	"package:version.minor",
	"package:version.micro",
	"package:version.revision",
	"package:copyright",
	"package:license",
	"package:provides",
	"package:requires",
	"package:supplements",
	"package:conflicts",
	"package:freshens",
	"package:replaces",
	"package:resolvable.operator",
	"package:checksum",
	"package:version.prerelease",
	"package:provides.compatible",
	"package:url",
	"package:source-url",
	"package:install-path",
	"package:base-package",
	"package:global-writable-file",
	"package:user-settings-file",
	"package:writable-file-update-type",
	"package:settings-file-template",
	"package:user",
	"package:user.real-name",
	"package:user.home",
	"package:user.shell",
	"package:user.group",
	"package:group",
	"package:post-install-script",
	"package:is-writable-directory",
	"package",
	"package:pre-uninstall-script",
};

// Runs in parallel with kAttributeNames: entry 13, kAttributeData, is the only raw one. A missing
// line in the middle shifts the type of each later id without a compiler error.
inline constexpr uint8 kAttributeTypes[kAttributeIDCount] = {
	kQPKGTypeString,
	kQPKGTypeUint,
	kQPKGTypeUint,
	kQPKGTypeString,
	kQPKGTypeString,
	kQPKGTypeUint,
	kQPKGTypeUint,
	kQPKGTypeUint,
	kQPKGTypeUint,
	kQPKGTypeUint,
	kQPKGTypeUint,
	kQPKGTypeString,
	kQPKGTypeUint,
	kQPKGTypeRaw,
	kQPKGTypeString,
	kQPKGTypeString,
	kQPKGTypeString,
	kQPKGTypeString,
	kQPKGTypeString,
	kQPKGTypeString,
	kQPKGTypeUint,
	kQPKGTypeUint,
	kQPKGTypeString,
	kQPKGTypeString,
	kQPKGTypeString,
	kQPKGTypeUint,
	kQPKGTypeString,
	kQPKGTypeString,
	kQPKGTypeString,
	kQPKGTypeString,
	kQPKGTypeString,
	kQPKGTypeString,
	kQPKGTypeString,
	kQPKGTypeString,
	kQPKGTypeUint,
	kQPKGTypeString,
	kQPKGTypeString,
	kQPKGTypeString,
	kQPKGTypeString,
	kQPKGTypeString,
	kQPKGTypeString,
	kQPKGTypeString,
	kQPKGTypeString,
	kQPKGTypeString,
	kQPKGTypeUint,
	kQPKGTypeString,
	kQPKGTypeString,
	kQPKGTypeString,
	kQPKGTypeString,
	kQPKGTypeString,
	kQPKGTypeString,
	kQPKGTypeString,
	kQPKGTypeString,
	kQPKGTypeUint,
	kQPKGTypeString,
	kQPKGTypeString,
};

// An attribute tag: 0 ends a list; otherwise id, type, encoding and the
// has-children flag packed into 16 bits, plus one.
static inline constexpr uint64
qpkg_attribute_tag(uint8 id, uint8 type, uint8 encoding, bool hasChildren)
{
	// The id takes bits 0 to 6, the type bits 7 to 9, the children flag bit 10 and the encoding
	// bits 11 and 12. For example, id 0 as an inline string with children gives 1024 + 384 + 0,
	// plus one, so 1409. The arguments are not masked: an id above 127 would spill into the type.
	return (((uint64)encoding << 11) | ((uint64)(hasChildren ? 1 : 0) << 10)
		| ((uint64)type << 7) | id) + 1;
}

// The readers undo the plus one first, so tag 1409 becomes 1408 and yields id 0. Tag 0 must be
// recognised as the end of a list beforehand: here it would wrap around and give id 127.
static inline uint8 qpkg_tag_id(uint64 tag) { return (tag - 1) & 0x7f; }
// For tag 1409, 1408 shifted right by 7 is 11, and its low three bits give 3, a string. Three bits
// can also hold 5 to 7, which name no type.
static inline uint8 qpkg_tag_type(uint64 tag) { return ((tag - 1) >> 7) & 0x7; }
static inline bool qpkg_tag_has_children(uint64 tag)
	{ return (((tag - 1) >> 10) & 0x1) != 0; }
// The result has to be read together with the type, and not each of the four values is defined for
// strings and raw data.
static inline uint8 qpkg_tag_encoding(uint64 tag)
	{ return ((tag - 1) >> 11) & 0x3; }

}	// namespace YQPKG
}	// namespace YPackageKit

#endif
