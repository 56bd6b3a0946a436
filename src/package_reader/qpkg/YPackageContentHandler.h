// What a client of the reader receives: the entries of the TOC with their
// attributes, and the package information.
#ifndef PACKAGE_READER_Y_PACKAGE_CONTENT_HANDLER_H
#define PACKAGE_READER_Y_PACKAGE_CONTENT_HANDLER_H

#include <support/status.h>

namespace YPackageKit {

struct YPackageInfoAttributeValue;

namespace YQPKG {

class YPackageEntry;
class YPackageEntryAttribute;

class YPackageContentHandler {
public:
	virtual ~YPackageContentHandler() {}

	virtual status_t HandleEntry(YPackageEntry* entry) = 0;
	virtual status_t HandleEntryAttribute(YPackageEntry* entry,
		YPackageEntryAttribute* attribute) = 0;
	virtual status_t HandleEntryDone(YPackageEntry* entry) = 0;
	virtual status_t HandlePackageAttribute(
		const YPackageInfoAttributeValue& value) = 0;
	virtual void HandleErrorOccurred() = 0;
};

}	// namespace YQPKG
}	// namespace YPackageKit

#endif
