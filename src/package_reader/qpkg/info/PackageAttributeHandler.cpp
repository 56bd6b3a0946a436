/*
 * Sorts each top-level package attribute by id: plain strings go through a lookup, the other kinds
 * through a switch that fills the matching union member. Both paths write to the one
 * fPackageInfoValue, which the child handlers receive by reference. An attribute without children
 * is delivered to the content handler at once, while one with children is left for its child
 * handler to complete. DeliverValue() clears the value, which readies it for the next attribute.
 */
#include "qpkg/info/PackageAttributeHandler.h"

#include <new>

#include "qpkg/YErrorOutput.h"
#include "qpkg/info/GlobalWritableFileInfoAttributeHandler.h"
#include "qpkg/info/PackageResolvableAttributeHandler.h"
#include "qpkg/info/PackageResolvableExpressionAttributeHandler.h"
#include "qpkg/info/PackageVersionAttributeHandler.h"
#include "qpkg/info/UserAttributeHandler.h"
#include "qpkg/info/UserSettingsFileInfoAttributeHandler.h"

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {


ReaderImplBase::PackageAttributeHandler::PackageAttributeHandler()
{
}


// Callers must test the result for >= 0, not for non-zero, since kPackageInfoAttributeName is 0.
int32
ReaderImplBase::PackageAttributeHandler::_StringAttributeID(uint8 id)
{
	switch (id) {
		case kAttributePackageName:
			return kPackageInfoAttributeName;
		case kAttributePackageSummary:
			return kPackageInfoAttributeSummary;
		case kAttributePackageDescription:
			return kPackageInfoAttributeDescription;
		case kAttributePackageVendor:
			return kPackageInfoAttributeVendor;
		case kAttributePackagePackager:
			return kPackageInfoAttributePackager;
		case kAttributePackageCopyright:
			return kPackageInfoAttributeCopyrights;
		case kAttributePackageLicense:
			return kPackageInfoAttributeLicenses;
		case kAttributePackageReplaces:
			return kPackageInfoAttributeReplaces;
		case kAttributePackageChecksum:
			return kPackageInfoAttributeChecksum;
		case kAttributePackageUrl:
			return kPackageInfoAttributeURLs;
		case kAttributePackageSourceUrl:
			return kPackageInfoAttributeSourceURLs;
		case kAttributePackageInstallPath:
			return kPackageInfoAttributeInstallPath;
		case kAttributePackageBasePackage:
			return kPackageInfoAttributeBasePackage;
		case kAttributePackageGroup:
			return kPackageInfoAttributeGroups;
		case kAttributePackagePostInstallScript:
			return kPackageInfoAttributePostInstallScripts;
		case kAttributePackagePreUninstallScript:
			return kPackageInfoAttributePreUninstallScripts;
		default:
			return -1;
	}
}


// Stores the handler for the child list; false when it could not be
// allocated.
static bool
hand_out(ReaderImplBase::AttributeHandler** _handler,
	ReaderImplBase::AttributeHandler* handler)
{
	*_handler = handler;
	// A failed new(std::nothrow) arrives here as null, and _HandleCompound turns the false into
	// STATUS_NO_MEMORY.
	return handler != nullptr;
}


// Stores the attribute's own value as the first field of its union member and leaves the rest to
// the children. An unknown id still returns STATUS_OK with _handled false, so the caller decides
// whether it is an error.
status_t
ReaderImplBase::PackageAttributeHandler::_HandleCompound(
	AttributeHandlerContext* context, uint8 id,
	const YPackageAttributeValue& value, AttributeHandler** _handler,
	bool& _handled)
{
	YPackageInfoAttributeValue& info = fPackageInfoValue;
	_handled = true;
	// Stays true for an attribute without children, which needs no handler.
	bool allocated = true;
	switch (id) {
		case kAttributePackageFlags:
			// Only the low 8 bits are kept: 0x101 is stored as 0x01.
			info.unsignedInt = value.unsignedInt & 0xff;
			info.attributeID = kPackageInfoAttributeFlags;
			break;

		case kAttributePackageArchitecture:
			// The limit itself is valid: 10 passes and 11 is refused.
			if (value.unsignedInt > kMaxPackageArchitecture) {
				context->errorOutput->PrintError("Error: Invalid package "
					"attribute section: Invalid package architecture %lld "
					"encountered\n", (long long)value.unsignedInt);
				return STATUS_BAD_DATA;
			}
			info.unsignedInt = value.unsignedInt;
			info.attributeID = kPackageInfoAttributeArchitecture;
			break;

		case kAttributePackageVersionMajor:
			info.attributeID = kPackageInfoAttributeVersion;
			info.version.major = value.string;
			if (_handler != nullptr) {
				// The version is passed beside the value that holds it, because a version can also
				// sit inside a resolvable.
				allocated = hand_out(_handler, new(std::nothrow)
					PackageVersionAttributeHandler(info, info.version, true));
			}
			break;

		case kAttributePackageProvides:
			info.attributeID = kPackageInfoAttributeProvides;
			info.resolvable.name = value.string;
			if (_handler != nullptr) {
				allocated = hand_out(_handler, new(std::nothrow)
					PackageResolvableAttributeHandler(info));
			}
			break;

		case kAttributePackageRequires:
		case kAttributePackageSupplements:
		case kAttributePackageConflicts:
		case kAttributePackageFreshens:
			// Carries the distance between the stored ids over to the package-info ids, so both
			// groups need the same order without gaps. An id 2 above kAttributePackageRequires
			// gives 10 + 2 = 12, kPackageInfoAttributeConflicts.
			info.attributeID = kPackageInfoAttributeRequires
				+ (id - kAttributePackageRequires);
			info.resolvableExpression.name = value.string;
			if (_handler != nullptr) {
				allocated = hand_out(_handler, new(std::nothrow)
					PackageResolvableExpressionAttributeHandler(info));
			}
			break;

		case kAttributePackageGlobalWritableFile:
			info.attributeID = kPackageInfoAttributeGlobalWritableFiles;
			info.globalWritableFileInfo.path = value.string;
			// Cleared storage would read as update type 0, which the child handler accepts as a
			// real type. With the marker, a file that has no update type child is delivered with
			// 3.
			info.globalWritableFileInfo.updateType
				= kWritableFileUpdateTypeUnset;
			if (_handler != nullptr) {
				allocated = hand_out(_handler, new(std::nothrow)
					GlobalWritableFileInfoAttributeHandler(info));
			}
			break;

		case kAttributePackageUserSettingsFile:
			info.attributeID = kPackageInfoAttributeUserSettingsFiles;
			info.userSettingsFileInfo.path = value.string;
			if (_handler != nullptr) {
				allocated = hand_out(_handler, new(std::nothrow)
					UserSettingsFileInfoAttributeHandler(info));
			}
			break;

		case kAttributePackageUser:
			info.attributeID = kPackageInfoAttributeUsers;
			info.user.name = value.string;
			if (_handler != nullptr) {
				allocated = hand_out(_handler, new(std::nothrow)
					UserAttributeHandler(info));
			}
			break;

		default:
			_handled = false;
			break;
	}
	return allocated ? STATUS_OK : STATUS_NO_MEMORY;
}


status_t
ReaderImplBase::PackageAttributeHandler::HandleAttribute(
	AttributeHandlerContext* context, uint8 id,
	const YPackageAttributeValue& value, AttributeHandler** _handler)
{
	int32 stringID = _StringAttributeID(id);
	if (stringID >= 0) {
		fPackageInfoValue.string = value.string;
		fPackageInfoValue.attributeID = stringID;
	} else {
		// Needs no initial value, as _HandleCompound sets it before any return.
		bool handled;
		status_t status = _HandleCompound(context, id, value, _handler,
			handled);
		if (status != STATUS_OK)
			return status;
		// When unknown ids are ignored, one without children still goes on to DeliverValue(),
		// which in that mode accepts STATUS_OPERATION_NOT_SUPPORTED from the content handler.
		if (!handled && !context->ignoreUnknownAttributes) {
			context->errorOutput->PrintError("Error: Invalid package "
				"attribute section: unexpected package attribute id %d "
				"encountered\n", id);
			return STATUS_BAD_DATA;
		}
	}

	// With children the child handler delivers (or nobody does).
	if (_handler != nullptr)
		return STATUS_OK;
	// This class derives straight from AttributeHandler, so it borrows the static function by its
	// full name.
	return PackageInfoAttributeHandlerBase::DeliverValue(context,
		fPackageInfoValue);
}

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit
