/*
 * Resets a package-info value to zeroed storage and the "none" id.
 */
#include "qpkg/YPackageInfoAttributeValue.h"

#include <string.h>

namespace YPackageKit {


void
YPackageInfoAttributeValue::Clear()
{
	memset(storage, 0, sizeof(storage));
	attributeID = kPackageInfoAttributeNone;
}

}	// namespace YPackageKit
