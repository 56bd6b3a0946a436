// Reads a package file: the header, the heap, both metadata sections, and
// hands the TOC's entries and the package information to a content
// handler.
#ifndef PACKAGE_READER_PACKAGE_READER_IMPL_H
#define PACKAGE_READER_PACKAGE_READER_IMPL_H

#include "qpkg/ReaderImplBase.h"

namespace YPackageKit {
namespace YQPKG {

class YLowLevelPackageContentHandler;
class YPackageContentHandler;

namespace YPrivate {

class PackageReaderImpl : public ReaderImplBase {
public:
	class RootAttributeHandler;
	class EntryAttributeHandler;
	class AttributeAttributeHandler;

	explicit PackageReaderImpl(YErrorOutput* errorOutput);
	virtual ~PackageReaderImpl();

	status_t Init(const char* path, uint32 flags);
	// With keepFD the reader closes the descriptor when it goes.
	status_t Init(int fd, bool keepFD, uint32 flags);
	// `header`, when given, receives the 80 header bytes as read.
	status_t Init(YPositionIO* file, bool keepFile, uint32 flags,
		qpkg_header* header = nullptr);

	status_t ParseContent(YPackageContentHandler* contentHandler);
	status_t ParseContent(YLowLevelPackageContentHandler* contentHandler);

	virtual status_t ReadAttributeValue(uint8 type, uint8 encoding,
		YPackageAttributeValue& _value);

	uint64 HeapSize() const { return fHeapSize; }

	// A valid entry name: not empty, not "." or "..", no '/'.
	static bool IsValidEntryName(const char* name);
	// Checks the name and prints the refusal.
	static status_t CheckEntryName(AttributeHandlerContext* context,
		const char* name);

protected:
	virtual PackageFileSection* TOCSection();

private:
	status_t _PrepareSections();
	template<typename ContentHandler, typename RootHandler>
	status_t _ParseContent(ContentHandler* contentHandler);
	status_t _ParseTOC(AttributeHandlerContext* context,
		AttributeHandler* rootAttributeHandler);

	uint64 fHeapSize;
	PackageFileSection fTOCSection;
};

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit

#endif
