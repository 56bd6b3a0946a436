// The package-info attributes at the top level of a section: stores each
// in its own value and delivers it, or hands the child list to the handler
// for that kind of value.
#ifndef PACKAGE_READER_PACKAGE_ATTRIBUTE_HANDLER_H
#define PACKAGE_READER_PACKAGE_ATTRIBUTE_HANDLER_H

#include "qpkg/ReaderImplBase.h"
#include "qpkg/YPackageInfoAttributeValue.h"

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {

class ReaderImplBase::PackageAttributeHandler : public AttributeHandler {
public:
	PackageAttributeHandler();

	virtual status_t HandleAttribute(AttributeHandlerContext* context,
		uint8 id, const YPackageAttributeValue& value,
		AttributeHandler** _handler);

protected:
	YPackageInfoAttributeValue fPackageInfoValue;

private:
	// The package-info id of a plain string attribute, or -1.
	static int32 _StringAttributeID(uint8 id);
	status_t _HandleCompound(AttributeHandlerContext* context, uint8 id,
		const YPackageAttributeValue& value, AttributeHandler** _handler,
		bool& _handled);
};

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit

#endif
