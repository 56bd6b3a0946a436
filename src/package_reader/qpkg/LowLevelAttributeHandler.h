// Passes every attribute of a section to a low-level content handler,
// with tokens that link children to their parents.
#ifndef PACKAGE_READER_LOW_LEVEL_ATTRIBUTE_HANDLER_H
#define PACKAGE_READER_LOW_LEVEL_ATTRIBUTE_HANDLER_H

#include "qpkg/ReaderImplBase.h"

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {

class ReaderImplBase::LowLevelAttributeHandler : public AttributeHandler {
public:
	// The root of a section.
	LowLevelAttributeHandler();
	LowLevelAttributeHandler(uint8 id, const YPackageAttributeValue& value,
		void* parentToken, void* token);

	virtual status_t HandleAttribute(AttributeHandlerContext* context,
		uint8 id, const YPackageAttributeValue& value,
		AttributeHandler** _handler);
	virtual status_t NotifyDone(AttributeHandlerContext* context);

private:
	void* fParentToken;
	void* fToken;
	uint8 fID;
	YPackageAttributeValue fValue;
};

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit

#endif
