// The child attributes of a global writable file: update type and whether
// it is a directory.
#ifndef PACKAGE_READER_GLOBAL_WRITABLE_FILE_INFO_ATTRIBUTE_HANDLER_H
#define PACKAGE_READER_GLOBAL_WRITABLE_FILE_INFO_ATTRIBUTE_HANDLER_H

#include "qpkg/info/PackageInfoAttributeHandlerBase.h"

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {

class ReaderImplBase::GlobalWritableFileInfoAttributeHandler
	: public PackageInfoAttributeHandlerBase {
public:
	explicit GlobalWritableFileInfoAttributeHandler(
		YPackageInfoAttributeValue& packageInfoValue);

	virtual status_t HandleAttribute(AttributeHandlerContext* context,
		uint8 id, const YPackageAttributeValue& value,
		AttributeHandler** _handler);
};

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit

#endif
