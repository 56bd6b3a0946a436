/*
 * Fills in the parts of a version below the major number, writing them through a reference to
 * version data that lives outside the handler. When the child list ends, the flag given at
 * construction decides whether the surrounding package-info value is passed on.
 */
#include "qpkg/info/PackageVersionAttributeHandler.h"

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {


ReaderImplBase::PackageVersionAttributeHandler::PackageVersionAttributeHandler(
	YPackageInfoAttributeValue& packageInfoValue,
	YPackageVersionData& versionData, bool notify)
	:
	PackageInfoAttributeHandlerBase(packageInfoValue),
	fPackageVersionData(versionData),
	fNotify(notify)
{
}


status_t
ReaderImplBase::PackageVersionAttributeHandler::HandleAttribute(
	AttributeHandlerContext* context, uint8 id,
	const YPackageAttributeValue& value, AttributeHandler**)
{
	switch (id) {
		case kAttributePackageVersionMinor:
			fPackageVersionData.minor = value.string;
			return STATUS_OK;
		case kAttributePackageVersionMicro:
			fPackageVersionData.micro = value.string;
			return STATUS_OK;
		case kAttributePackageVersionPrerelease:
			fPackageVersionData.preRelease = value.string;
			return STATUS_OK;
		case kAttributePackageVersionRevision:
			fPackageVersionData.revision = (uint32)value.unsignedInt;
			return STATUS_OK;
		default:
			return UnexpectedAttribute(context, id,
				" when parsing package version");
	}
}


status_t
ReaderImplBase::PackageVersionAttributeHandler::NotifyDone(
	AttributeHandlerContext* context)
{
	// A nested version is just one piece of a larger value, which would otherwise be delivered
	// before the rest of it has been read.
	if (!fNotify)
		return STATUS_OK;
	// The id must be set before the base class call, so that the value is labelled as a version
	// when delivered.
	fPackageInfoValue.attributeID = kPackageInfoAttributeVersion;
	return PackageInfoAttributeHandlerBase::NotifyDone(context);
}

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit
