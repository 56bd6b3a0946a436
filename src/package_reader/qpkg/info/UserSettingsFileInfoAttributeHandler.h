// The child attributes of a user settings file: its template and whether
// it is a directory.
#ifndef PACKAGE_READER_USER_SETTINGS_FILE_INFO_ATTRIBUTE_HANDLER_H
#define PACKAGE_READER_USER_SETTINGS_FILE_INFO_ATTRIBUTE_HANDLER_H

#include "qpkg/info/PackageInfoAttributeHandlerBase.h"

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {

class ReaderImplBase::UserSettingsFileInfoAttributeHandler
	: public PackageInfoAttributeHandlerBase {
public:
	explicit UserSettingsFileInfoAttributeHandler(
		YPackageInfoAttributeValue& packageInfoValue);

	virtual status_t HandleAttribute(AttributeHandlerContext* context,
		uint8 id, const YPackageAttributeValue& value,
		AttributeHandler** _handler);
};

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit

#endif
