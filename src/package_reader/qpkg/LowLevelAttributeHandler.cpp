/*
 * Forwards the attributes of a section to a low-level content handler, with HandleAttributeDone
 * following once an attribute's children are finished. The token that the content handler gives
 * back for an attribute is kept here and passed as the parent token of its children.
 */
#include "qpkg/LowLevelAttributeHandler.h"

#include <new>

#include "qpkg/YLowLevelPackageContentHandler.h"

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {


ReaderImplBase::LowLevelAttributeHandler::LowLevelAttributeHandler()
	:
	fParentToken(nullptr),
	fToken(nullptr),
	fID(kAttributeNone)
{
}


ReaderImplBase::LowLevelAttributeHandler::LowLevelAttributeHandler(uint8 id,
	const YPackageAttributeValue& value, void* parentToken, void* token)
	:
	fParentToken(parentToken),
	fToken(token),
	fID(id),
	fValue(value)
{
}


status_t
ReaderImplBase::LowLevelAttributeHandler::HandleAttribute(
	AttributeHandlerContext* context, uint8 id,
	const YPackageAttributeValue& value, AttributeHandler** _handler)
{
	YLowLevelPackageContentHandler* handler = context->lowLevelHandler;
	void* token = nullptr;
	status_t status = handler->HandleAttribute(id, value, fToken, token);
	if (status != STATUS_OK)
		return status;

	// A leaf is finished at once, since no handler will exist to get NotifyDone for it.
	if (_handler == nullptr)
		return handler->HandleAttributeDone(id, value, fToken, token);

	*_handler = new(std::nothrow) LowLevelAttributeHandler(id, value, fToken,
		token);
	if (*_handler == nullptr) {
		handler->HandleAttributeDone(id, value, fToken, token);
		return STATUS_NO_MEMORY;
	}
	return STATUS_OK;
}


status_t
ReaderImplBase::LowLevelAttributeHandler::NotifyDone(
	AttributeHandlerContext* context)
{
	// The root stands for no attribute, so there is no HandleAttributeDone to send.
	if (fID == kAttributeNone)
		return STATUS_OK;
	return context->lowLevelHandler->HandleAttributeDone(fID, fValue,
		fParentToken, fToken);
}

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit
