// The child attributes of something a package provides: its version and
// compatible version.
#ifndef PACKAGE_READER_PACKAGE_RESOLVABLE_ATTRIBUTE_HANDLER_H
#define PACKAGE_READER_PACKAGE_RESOLVABLE_ATTRIBUTE_HANDLER_H

#include "qpkg/info/PackageInfoAttributeHandlerBase.h"

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {

class ReaderImplBase::PackageResolvableAttributeHandler
	: public PackageInfoAttributeHandlerBase {
public:
	explicit PackageResolvableAttributeHandler(
		YPackageInfoAttributeValue& packageInfoValue);

	virtual status_t HandleAttribute(AttributeHandlerContext* context,
		uint8 id, const YPackageAttributeValue& value,
		AttributeHandler** _handler);
};

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit

#endif
