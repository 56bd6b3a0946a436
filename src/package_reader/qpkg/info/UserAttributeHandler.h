// The child attributes of a user the package creates: real name, home,
// shell and groups.
#ifndef PACKAGE_READER_USER_ATTRIBUTE_HANDLER_H
#define PACKAGE_READER_USER_ATTRIBUTE_HANDLER_H

#include "qpkg/info/PackageInfoAttributeHandlerBase.h"

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {

class ReaderImplBase::UserAttributeHandler
	: public PackageInfoAttributeHandlerBase {
public:
	explicit UserAttributeHandler(
		YPackageInfoAttributeValue& packageInfoValue);
	virtual ~UserAttributeHandler();

	virtual status_t HandleAttribute(AttributeHandlerContext* context,
		uint8 id, const YPackageAttributeValue& value,
		AttributeHandler** _handler);
	virtual status_t NotifyDone(AttributeHandlerContext* context);

private:
	status_t _AddGroup(const char* group);

	const char** fGroups;
	size_t fGroupCount;
	size_t fGroupCapacity;
};

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit

#endif
