// The attributes of one TOC entry: type, permissions, times, data, link
// target, extended attributes and child entries.
#ifndef PACKAGE_READER_ENTRY_ATTRIBUTE_HANDLER_H
#define PACKAGE_READER_ENTRY_ATTRIBUTE_HANDLER_H

#include "qpkg/PackageReaderImpl.h"
#include "qpkg/YPackageEntry.h"

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {

class PackageReaderImpl::EntryAttributeHandler : public AttributeHandler {
public:
	EntryAttributeHandler(AttributeHandlerContext* context,
		YPackageEntry* parentEntry, const char* name);

	virtual status_t HandleAttribute(AttributeHandlerContext* context,
		uint8 id, const YPackageAttributeValue& value,
		AttributeHandler** _handler);
	virtual status_t Delete(AttributeHandlerContext* context);

private:
	// Hands the entry to the content handler once.
	status_t _Notify(AttributeHandlerContext* context);
	status_t _HandleChildEntry(AttributeHandlerContext* context,
		const char* name, AttributeHandler** _handler);
	status_t _HandleFileAttribute(AttributeHandlerContext* context,
		const char* name, AttributeHandler** _handler);

	YPackageEntry fEntry;
	bool fNotified;
};

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit

#endif
