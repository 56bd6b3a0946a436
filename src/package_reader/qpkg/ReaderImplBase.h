// The common part of package readers: header checks, the heap reader, the
// metadata sections with their string tables, and the attribute-tree
// parser with its stack of attribute handlers.
#ifndef PACKAGE_READER_READER_IMPL_BASE_H
#define PACKAGE_READER_READER_IMPL_BASE_H

#include <SupportDefs.h>
#include <support/status.h>

#include "qpkg/PackageFileSection.h"
#include "qpkg/YPackageAttributeValue.h"
#include "qpkg/qpkg_format.h"

class YAbstractBufferedDataReader;
class YPositionIO;

namespace YPackageKit {

struct YPackageInfoAttributeValue;

namespace YQPKG {

class YErrorOutput;
class YLowLevelPackageContentHandler;
class YPackageContentHandler;

// Init flag: an unsupported version is refused without a message.
static const uint32 kDontPrintVersionMismatchMessage = 0x1;

namespace YPrivate {

class PackageFileHeapReader;

class ReaderImplBase {
public:
	struct AttributeHandlerContext;
	class AttributeHandler;
	class IgnoreAttributeHandler;
	class LowLevelAttributeHandler;
	class PackageInfoAttributeHandlerBase;
	class PackageVersionAttributeHandler;
	class PackageResolvableAttributeHandler;
	class PackageResolvableExpressionAttributeHandler;
	class GlobalWritableFileInfoAttributeHandler;
	class UserSettingsFileInfoAttributeHandler;
	class UserAttributeHandler;
	class PackageAttributeHandler;

	ReaderImplBase(const char* fileType, YErrorOutput* errorOutput);
	virtual ~ReaderImplBase();

	virtual status_t CreateCachedHeapReader(PackageFileHeapReader* rawReader,
		YAbstractBufferedDataReader*& _cachedReader);
	virtual status_t ReadAttributeValue(uint8 type, uint8 encoding,
		YPackageAttributeValue& _value);

	YErrorOutput* ErrorOutput() const { return fErrorOutput; }
	uint16 MinorFormatVersion() const { return fMinorVersion; }
	uint16 CurrentMinorFormatVersion() const { return fCurrentMinorVersion; }

	PackageFileHeapReader* RawHeapReader() const { return fRawHeapReader; }
	YAbstractBufferedDataReader* HeapReader() const { return fHeapReader; }
	uint64 UncompressedHeapSize() const;
	// Hands the heap readers to the caller, who then owns them.
	YAbstractBufferedDataReader* DetachHeapReader(
		PackageFileHeapReader*& _rawReader);

	// Reads `size` raw file bytes at `offset`.
	status_t ReadBuffer(off_t offset, void* buffer, size_t size);

protected:
	// The header stage of Init: checks the header (read into `header`,
	// still big-endian) and sets up the heap reader.
	status_t Init(YPositionIO* file, bool keepFile, qpkg_header& header,
		uint32 flags);
	status_t InitHeapReader(uint32 compression, uint32 chunkSize,
		off_t offset, uint64 compressedSize, uint64 uncompressedSize);
	status_t InitSection(PackageFileSection& section, uint64 endOffset,
		uint64 length, uint64 maxSaneLength, uint64 stringsLength,
		uint64 stringsCount);
	status_t PrepareSection(PackageFileSection& section);
	status_t ReadSection(const PackageFileSection& section);

	status_t ParseStrings();
	// Parses the section's tree (after its strings) with the root on the
	// handler stack; bytes after the tree are an error.
	status_t ParseSection(AttributeHandlerContext* context,
		AttributeHandler* rootAttributeHandler, PackageFileSection& section);
	status_t ParsePackageAttributesSection(AttributeHandlerContext* context,
		AttributeHandler* rootAttributeHandler);
	status_t ParseAttributeTree(AttributeHandlerContext* context,
		bool& _sectionHandled);

	status_t ReadUnsignedLEB128(uint64& _value);
	status_t _ReadSectionBuffer(void* buffer, size_t size);
	status_t _ReadString(const char*& _string, size_t* _stringLength);
	status_t _GetTOCBuffer(size_t size, const void*& _buffer);

	PackageFileSection* CurrentSection() const { return fCurrentSection; }
	void SetCurrentSection(PackageFileSection* section)
		{ fCurrentSection = section; }

	AttributeHandler* CurrentAttributeHandler() const
		{ return fAttributeHandlerStack; }
	void PushAttributeHandler(AttributeHandler* handler);
	AttributeHandler* PopAttributeHandler();
	// Pops and deletes every handler above the root.
	void ClearAttributeHandlerStack(AttributeHandlerContext* context,
		AttributeHandler* rootAttributeHandler);

	// The section whose data _GetTOCBuffer reads (the TOC of subclasses
	// that have one).
	virtual PackageFileSection* TOCSection();

	PackageFileSection fPackageAttributesSection;
	const char* fFileType;
	YErrorOutput* fErrorOutput;
	YPositionIO* fFile;
	bool fOwnsFile;
	uint16 fMinorVersion;
	uint16 fCurrentMinorVersion;
	PackageFileHeapReader* fRawHeapReader;
	YAbstractBufferedDataReader* fHeapReader;
	PackageFileSection* fCurrentSection;
	AttributeHandler* fAttributeHandlerStack;

private:
	status_t _ParseAttributeTree(AttributeHandlerContext* context);
	status_t _ReadAttribute(uint8& _id, YPackageAttributeValue& _value,
		bool* _hasChildren, uint64* _tag);
	void _FreeSection(PackageFileSection& section);
};


struct ReaderImplBase::AttributeHandlerContext {
	YErrorOutput* errorOutput;
	union {
		YPackageContentHandler* packageContentHandler;
		YLowLevelPackageContentHandler* lowLevelHandler;
	};
	bool hasLowLevelHandler;
	bool ignoreUnknownAttributes;
	YQPKGPackageSectionID section;

	AttributeHandlerContext(YErrorOutput* output,
		YPackageContentHandler* handler, YQPKGPackageSectionID sectionID,
		bool ignoreUnknown);
	AttributeHandlerContext(YErrorOutput* output,
		YLowLevelPackageContentHandler* handler,
		YQPKGPackageSectionID sectionID, bool ignoreUnknown);

	void ErrorOccurred();
};


class ReaderImplBase::AttributeHandler {
public:
	AttributeHandler() : fParent(nullptr), fLevel(0) {}
	virtual ~AttributeHandler();

	// `_handler` is null when the attribute has no children; otherwise
	// the handler may store the handler for the child list there.
	virtual status_t HandleAttribute(AttributeHandlerContext* context,
		uint8 id, const YPackageAttributeValue& value,
		AttributeHandler** _handler);
	virtual status_t NotifyDone(AttributeHandlerContext* context);
	virtual status_t Delete(AttributeHandlerContext* context);

	AttributeHandler* Parent() const { return fParent; }
	void SetParent(AttributeHandler* parent) { fParent = parent; }
	int Level() const { return fLevel; }
	void SetLevel(int level) { fLevel = level; }

private:
	AttributeHandler* fParent;
	int fLevel;
};


class ReaderImplBase::IgnoreAttributeHandler : public AttributeHandler {
};

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit

#endif
