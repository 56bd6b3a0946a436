/*
 * Stores the template path and the directory flag of one user settings file in the shared
 * package-info value, and reports other ids as unexpected.
 */
#include "qpkg/info/UserSettingsFileInfoAttributeHandler.h"

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {


ReaderImplBase::UserSettingsFileInfoAttributeHandler::
	UserSettingsFileInfoAttributeHandler(
		YPackageInfoAttributeValue& packageInfoValue)
	:
	PackageInfoAttributeHandlerBase(packageInfoValue)
{
}


status_t
ReaderImplBase::UserSettingsFileInfoAttributeHandler::HandleAttribute(
	AttributeHandlerContext* context, uint8 id,
	const YPackageAttributeValue& value, AttributeHandler**)
{
	YUserSettingsFileInfoData& info = fPackageInfoValue.userSettingsFileInfo;
	switch (id) {
		case kAttributePackageSettingsFileTemplate:
			info.templatePath = value.string;
			return STATUS_OK;
		case kAttributePackageIsWritableDirectory:
			// Any nonzero number counts as true. Both children are optional here: one that does
			// not appear leaves its field as it was.
			info.isDirectory = value.unsignedInt != 0;
			return STATUS_OK;
		default:
			return UnexpectedAttribute(context, id,
				" when parsing user settings file info");
	}
}

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit
