/*
 * Fills in the update type and directory flag of a global writable file. The parent handler owns
 * the value and has already stored the path and the "unset" update type in it. The inherited
 * NotifyDone() delivers the value, so the children may come in any order and either may be absent.
 */
#include "qpkg/info/GlobalWritableFileInfoAttributeHandler.h"

#include "qpkg/YErrorOutput.h"

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {


ReaderImplBase::GlobalWritableFileInfoAttributeHandler::
	GlobalWritableFileInfoAttributeHandler(
		YPackageInfoAttributeValue& packageInfoValue)
	:
	PackageInfoAttributeHandlerBase(packageInfoValue)
{
}


status_t
ReaderImplBase::GlobalWritableFileInfoAttributeHandler::HandleAttribute(
	AttributeHandlerContext* context, uint8 id,
	const YPackageAttributeValue& value, AttributeHandler**)
{
	YGlobalWritableFileInfoData& info
		= fPackageInfoValue.globalWritableFileInfo;
	switch (id) {
		case kAttributePackageWritableFileUpdateType:
			// Compares the full 64-bit number before the cast below; after it, 0x100000001 would
			// have become 1 and passed.
			if (value.unsignedInt > kMaxWritableFileUpdateType) {
				context->errorOutput->PrintError("Error: Invalid package "
					"attribute section: invalid global settings file update "
					"type %lu encountered\n",
					(unsigned long)value.unsignedInt);
				return STATUS_BAD_DATA;
			}
			info.updateType = (uint32)value.unsignedInt;
			return STATUS_OK;
		case kAttributePackageIsWritableDirectory:
			info.isDirectory = value.unsignedInt != 0;
			return STATUS_OK;
		default:
			return UnexpectedAttribute(context, id,
				" when parsing global settings file info");
	}
}

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit
