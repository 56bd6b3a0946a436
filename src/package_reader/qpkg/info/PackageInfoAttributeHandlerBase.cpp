/*
 * Delivers a package-info value that belongs to a parent handler and reports child ids that a
 * derived handler does not expect. Derived handlers fill the value through the shared reference,
 * then NotifyDone() passes it on.
 */
#include "qpkg/info/PackageInfoAttributeHandlerBase.h"

#include "qpkg/YErrorOutput.h"
#include "qpkg/YPackageContentHandler.h"

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {


ReaderImplBase::PackageInfoAttributeHandlerBase::
	PackageInfoAttributeHandlerBase(YPackageInfoAttributeValue& packageInfoValue)
	:
	fPackageInfoValue(packageInfoValue)
{
}


status_t
ReaderImplBase::PackageInfoAttributeHandlerBase::NotifyDone(
	AttributeHandlerContext* context)
{
	return DeliverValue(context, fPackageInfoValue);
}


status_t
ReaderImplBase::PackageInfoAttributeHandlerBase::DeliverValue(
	AttributeHandlerContext* context, YPackageInfoAttributeValue& value)
{
	status_t status = context->packageContentHandler->HandlePackageAttribute(
		value);
	// A content handler may turn down a kind of value; that is forgiven only in this mode, and
	// other errors are returned as they are.
	if (context->ignoreUnknownAttributes
		&& status == STATUS_OPERATION_NOT_SUPPORTED)
		status = STATUS_OK;
	// Cleared even after an error, so that no field carries over into the parent's next attribute.
	value.Clear();
	return status;
}


status_t
ReaderImplBase::PackageInfoAttributeHandlerBase::UnexpectedAttribute(
	AttributeHandlerContext* context, uint8 id, const char* where)
{
	if (context->ignoreUnknownAttributes)
		return STATUS_OK;
	context->errorOutput->PrintError("Error: Invalid package attribute "
		"section: unexpected package attribute id %d encountered%s\n", id,
		where);
	return STATUS_BAD_DATA;
}

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit
