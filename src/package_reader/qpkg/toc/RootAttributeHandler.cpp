/*
 * Starts the reading of a section by sorting its top-level attributes. Directory entries get a
 * handler of their own without a parent, and everything else goes to the package information base
 * class.
 */
#include "qpkg/toc/RootAttributeHandler.h"

#include <new>

#include "qpkg/toc/EntryAttributeHandler.h"

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {


status_t
PackageReaderImpl::RootAttributeHandler::HandleAttribute(
	AttributeHandlerContext* context, uint8 id,
	const YPackageAttributeValue& value, AttributeHandler** _handler)
{
	if (id != kAttributeDirEntry) {
		return PackageAttributeHandler::HandleAttribute(context, id, value,
			_handler);
	}

	// An entry without attributes describes nothing.
	if (_handler == nullptr)
		return STATUS_OK;

	// The same name check as for nested entries, made before the handler exists.
	status_t status = CheckEntryName(context, value.string);
	if (status != STATUS_OK)
		return status;
	*_handler = new(std::nothrow) EntryAttributeHandler(context, nullptr,
		value.string);
	return *_handler != nullptr ? STATUS_OK : STATUS_NO_MEMORY;
}

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit
