// The children of an entry's extended attribute: its type and data.
#ifndef PACKAGE_READER_ATTRIBUTE_ATTRIBUTE_HANDLER_H
#define PACKAGE_READER_ATTRIBUTE_ATTRIBUTE_HANDLER_H

#include "qpkg/PackageReaderImpl.h"
#include "qpkg/YPackageEntryAttribute.h"

namespace YPackageKit {
namespace YQPKG {

class YPackageEntry;

namespace YPrivate {

class PackageReaderImpl::AttributeAttributeHandler : public AttributeHandler {
public:
	AttributeAttributeHandler(YPackageEntry* entry, const char* name);

	virtual status_t HandleAttribute(AttributeHandlerContext* context,
		uint8 id, const YPackageAttributeValue& value,
		AttributeHandler** _handler);
	virtual status_t Delete(AttributeHandlerContext* context);

private:
	YPackageEntry* fEntry;
	YPackageEntryAttribute fAttribute;
};

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit

#endif
