// The attribute trees of a package as they are stored: every attribute
// with its id and value, parents before children.
#ifndef PACKAGE_READER_Y_LOW_LEVEL_PACKAGE_CONTENT_HANDLER_H
#define PACKAGE_READER_Y_LOW_LEVEL_PACKAGE_CONTENT_HANDLER_H

#include <support/status.h>

#include "qpkg/qpkg_format.h"

namespace YPackageKit {
namespace YQPKG {

struct YPackageAttributeValue;

class YLowLevelPackageContentHandler {
public:
	virtual ~YLowLevelPackageContentHandler() {}

	// Sets `_handleSection` to parse the section; it starts false.
	virtual status_t HandleSectionStart(YQPKGPackageSectionID sectionID,
		bool& _handleSection) = 0;
	virtual status_t HandleSectionEnd(YQPKGPackageSectionID sectionID) = 0;

	virtual status_t HandleAttribute(uint8 id,
		const YPackageAttributeValue& value, void* parentToken,
		void*& _token) = 0;
	virtual status_t HandleAttributeDone(uint8 id,
		const YPackageAttributeValue& value, void* parentToken,
		void* token) = 0;

	virtual void HandleErrorOccurred() = 0;

	// The attribute's name, or null for an id the reader does not know.
	static const char* AttributeNameForID(uint8 id);
};

}	// namespace YQPKG
}	// namespace YPackageKit

#endif
