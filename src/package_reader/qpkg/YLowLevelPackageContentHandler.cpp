/*
 * Looks up an attribute's name by id, giving null for ids from kAttributeIDCount upwards.
 */
#include "qpkg/YLowLevelPackageContentHandler.h"

#include "qpkg/qpkg_attributes.h"

namespace YPackageKit {
namespace YQPKG {


const char*
YLowLevelPackageContentHandler::AttributeNameForID(uint8 id)
{
	if (id >= kAttributeIDCount)
		return nullptr;
	return kAttributeNames[id];
}

}	// namespace YQPKG
}	// namespace YPackageKit
