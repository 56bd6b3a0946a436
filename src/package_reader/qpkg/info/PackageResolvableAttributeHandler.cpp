/*
 * Fills in the versions of a resolvable whose name the parent handler has already stored. Each
 * accepted child brings the major part of one version, and a nested handler is handed out for that
 * child's own children.
 */
#include "qpkg/info/PackageResolvableAttributeHandler.h"

#include "qpkg/info/version_child_handler.h"

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {


ReaderImplBase::PackageResolvableAttributeHandler::
	PackageResolvableAttributeHandler(
		YPackageInfoAttributeValue& packageInfoValue)
	:
	PackageInfoAttributeHandlerBase(packageInfoValue)
{
}


status_t
ReaderImplBase::PackageResolvableAttributeHandler::HandleAttribute(
	AttributeHandlerContext* context, uint8 id,
	const YPackageAttributeValue& value, AttributeHandler** _handler)
{
	YPackageResolvableData& resolvable = fPackageInfoValue.resolvable;
	switch (id) {
		case kAttributePackageVersionMajor:
			// Set even if the child has only a major part.
			resolvable.haveVersion = true;
			resolvable.version.major = value.string;
			return hand_out_nested_version_handler(fPackageInfoValue,
				resolvable.version, _handler) ? STATUS_OK : STATUS_NO_MEMORY;
		// Uses its own flag and version, so it can stand beside the plain version in either order.
		case kAttributePackageProvidesCompatible:
			resolvable.haveCompatibleVersion = true;
			resolvable.compatibleVersion.major = value.string;
			return hand_out_nested_version_handler(fPackageInfoValue,
				resolvable.compatibleVersion, _handler)
				? STATUS_OK : STATUS_NO_MEMORY;
		default:
			return UnexpectedAttribute(context, id,
				" when parsing package resolvable");
	}
}

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit
