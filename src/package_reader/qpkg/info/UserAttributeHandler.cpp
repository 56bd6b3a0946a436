/*
 * Gathers the details of one user into the shared package-info value. Single strings are stored at
 * once, but groups may repeat, so they collect in a growing array that is attached to the value
 * only when the child list ends.
 */
#include "qpkg/info/UserAttributeHandler.h"

#include <stdlib.h>
#include <string.h>

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {

static const size_t kMinGroupCapacity = 8;


ReaderImplBase::UserAttributeHandler::UserAttributeHandler(
	YPackageInfoAttributeValue& packageInfoValue)
	:
	PackageInfoAttributeHandlerBase(packageInfoValue),
	fGroups(nullptr),
	fGroupCount(0),
	fGroupCapacity(0)
{
}


ReaderImplBase::UserAttributeHandler::~UserAttributeHandler()
{
	free(fGroups);
}


status_t
ReaderImplBase::UserAttributeHandler::HandleAttribute(
	AttributeHandlerContext* context, uint8 id,
	const YPackageAttributeValue& value, AttributeHandler**)
{
	YUserData& user = fPackageInfoValue.user;
	switch (id) {
		case kAttributePackageUserRealName:
			user.realName = value.string;
			return STATUS_OK;
		case kAttributePackageUserHome:
			user.home = value.string;
			return STATUS_OK;
		case kAttributePackageUserShell:
			user.shell = value.string;
			return STATUS_OK;
		case kAttributePackageUserGroup:
			return _AddGroup(value.string);
		default:
			// The same words as for user settings files.
			return UnexpectedAttribute(context, id,
				" when parsing user settings file info");
	}
}


status_t
ReaderImplBase::UserAttributeHandler::NotifyDone(
	AttributeHandlerContext* context)
{
	// The array stays the handler's: valid while the value is delivered.
	if (fGroupCount > 0) {
		// Attached this late because the array may move each time it grows. With no groups, the
		// fields of the value stay untouched.
		fPackageInfoValue.user.groups = fGroups;
		fPackageInfoValue.user.groupCount = fGroupCount;
	}
	return PackageInfoAttributeHandlerBase::NotifyDone(context);
}


status_t
ReaderImplBase::UserAttributeHandler::_AddGroup(const char* group)
{
	size_t capacity = kMinGroupCapacity;
	// The capacity is worked out afresh from the count: groups one to eight need 8 slots, the
	// ninth needs 16. Memory is therefore allocated only when the result differs from the current
	// capacity.
	while (capacity < fGroupCount + 1)
		capacity *= 2;
	if (capacity != fGroupCapacity) {
		const char** groups = (const char**)malloc(capacity * sizeof(char*));
		// The old array and count are still intact here, and the destructor frees them.
		if (groups == nullptr)
			return STATUS_NO_MEMORY;
		if (fGroupCount > 0)
			memcpy(groups, fGroups, fGroupCount * sizeof(char*));
		free(fGroups);
		fGroups = groups;
		fGroupCapacity = capacity;
	}
	// Only the pointer is kept, so the string must stay valid until the value has been delivered.
	fGroups[fGroupCount++] = group;
	return STATUS_OK;
}

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit
