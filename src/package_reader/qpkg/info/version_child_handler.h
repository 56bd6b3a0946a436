// The handler for the child list of a version attribute nested in another
// package-info value (never delivered on its own).
#ifndef PACKAGE_READER_VERSION_CHILD_HANDLER_H
#define PACKAGE_READER_VERSION_CHILD_HANDLER_H

#include <new>

#include "qpkg/info/PackageVersionAttributeHandler.h"

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {

// Only when the attribute has children (`_handler` not null); false when
// memory runs out.
static inline bool
hand_out_nested_version_handler(YPackageInfoAttributeValue& value,
	YPackageVersionData& version,
	ReaderImplBase::AttributeHandler** _handler)
{
	if (_handler == nullptr)
		return true;
	*_handler = new(std::nothrow)
		ReaderImplBase::PackageVersionAttributeHandler(value, version, false);
	return *_handler != nullptr;
}

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit

#endif
