// Base of the handlers that fill a package-info value owned by a parent
// handler; finishing the value hands it to the content handler.
#ifndef PACKAGE_READER_PACKAGE_INFO_ATTRIBUTE_HANDLER_BASE_H
#define PACKAGE_READER_PACKAGE_INFO_ATTRIBUTE_HANDLER_BASE_H

#include "qpkg/ReaderImplBase.h"
#include "qpkg/YPackageInfoAttributeValue.h"

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {

class ReaderImplBase::PackageInfoAttributeHandlerBase
	: public AttributeHandler {
public:
	explicit PackageInfoAttributeHandlerBase(
		YPackageInfoAttributeValue& packageInfoValue);

	virtual status_t NotifyDone(AttributeHandlerContext* context);

	// Hands the value to the content handler and clears it.
	static status_t DeliverValue(AttributeHandlerContext* context,
		YPackageInfoAttributeValue& value);
	// The error for an unexpected child id (none when unknown ids are
	// ignored); `where` completes the message.
	static status_t UnexpectedAttribute(AttributeHandlerContext* context,
		uint8 id, const char* where);

protected:
	YPackageInfoAttributeValue& fPackageInfoValue;
};

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit

#endif
