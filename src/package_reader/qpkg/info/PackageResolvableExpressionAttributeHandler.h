// The child attributes of a dependency: the version and its comparison
// operator.
#ifndef PACKAGE_READER_PACKAGE_RESOLVABLE_EXPRESSION_ATTRIBUTE_HANDLER_H
#define PACKAGE_READER_PACKAGE_RESOLVABLE_EXPRESSION_ATTRIBUTE_HANDLER_H

#include "qpkg/info/PackageInfoAttributeHandlerBase.h"

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {

class ReaderImplBase::PackageResolvableExpressionAttributeHandler
	: public PackageInfoAttributeHandlerBase {
public:
	explicit PackageResolvableExpressionAttributeHandler(
		YPackageInfoAttributeValue& packageInfoValue);

	virtual status_t HandleAttribute(AttributeHandlerContext* context,
		uint8 id, const YPackageAttributeValue& value,
		AttributeHandler** _handler);
};

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit

#endif
