// The root of both sections: top-level entries of the TOC, everything
// else is package information.
#ifndef PACKAGE_READER_ROOT_ATTRIBUTE_HANDLER_H
#define PACKAGE_READER_ROOT_ATTRIBUTE_HANDLER_H

#include "qpkg/PackageReaderImpl.h"
#include "qpkg/info/PackageAttributeHandler.h"

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {

class PackageReaderImpl::RootAttributeHandler
	: public PackageAttributeHandler {
public:
	virtual status_t HandleAttribute(AttributeHandlerContext* context,
		uint8 id, const YPackageAttributeValue& value,
		AttributeHandler** _handler);
};

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit

#endif
