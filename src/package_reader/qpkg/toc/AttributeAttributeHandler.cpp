/*
 * Gathers the type and data of one extended attribute while its children are read. The finished
 * attribute is reported from Delete, since only then are both known.
 */
#include "qpkg/toc/AttributeAttributeHandler.h"

#include "qpkg/YPackageContentHandler.h"

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {


PackageReaderImpl::AttributeAttributeHandler::AttributeAttributeHandler(
	YPackageEntry* entry, const char* name)
	:
	fEntry(entry),
	fAttribute(name)
{
}


status_t
PackageReaderImpl::AttributeAttributeHandler::HandleAttribute(
	AttributeHandlerContext*, uint8 id, const YPackageAttributeValue& value,
	AttributeHandler**)
{
	// Other ids are skipped and count as success.
	if (id == kAttributeFileAttributeType)
		fAttribute.SetType((uint32)value.unsignedInt);
	else if (id == kAttributeData)
		fAttribute.Data() = value.PackageData();
	return STATUS_OK;
}


status_t
PackageReaderImpl::AttributeAttributeHandler::Delete(
	AttributeHandlerContext* context)
{
	status_t status = context->packageContentHandler->HandleEntryAttribute(
		fEntry, &fAttribute);
	// The handler frees itself, so the status is saved first and no member may be used afterwards.
	delete this;
	return status;
}

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit
