// The child attributes of a version: minor, micro, pre-release, revision.
#ifndef PACKAGE_READER_PACKAGE_VERSION_ATTRIBUTE_HANDLER_H
#define PACKAGE_READER_PACKAGE_VERSION_ATTRIBUTE_HANDLER_H

#include "qpkg/info/PackageInfoAttributeHandlerBase.h"

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {

class ReaderImplBase::PackageVersionAttributeHandler
	: public PackageInfoAttributeHandlerBase {
public:
	// With `notify` (a top-level version) the value is delivered when the
	// child list ends; a version inside a resolvable is not.
	PackageVersionAttributeHandler(YPackageInfoAttributeValue& packageInfoValue,
		YPackageVersionData& versionData, bool notify);

	virtual status_t HandleAttribute(AttributeHandlerContext* context,
		uint8 id, const YPackageAttributeValue& value,
		AttributeHandler** _handler);
	virtual status_t NotifyDone(AttributeHandlerContext* context);

private:
	YPackageVersionData& fPackageVersionData;
	bool fNotify;
};

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit

#endif
