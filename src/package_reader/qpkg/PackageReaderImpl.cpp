/*
 * Opens a package, locates its two metadata sections at the end of the uncompressed heap and
 * parses them into a content handler. Init must succeed before ParseContent, since it sets up the
 * heap reader and the section bounds. ParseContent loads both sections, then runs the package
 * attributes and after them the TOC through one root handler. The base class walks the attribute
 * tree and calls back into ReadAttributeValue here, which adds raw data values.
 */
#include "qpkg/PackageReaderImpl.h"

#include <errno.h>
#include <fcntl.h>
#include <new>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "common/byte_order.h"
#include "io/YFdIO.h"
#include "qpkg/LowLevelAttributeHandler.h"
#include "qpkg/YErrorOutput.h"
#include "qpkg/toc/RootAttributeHandler.h"

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {


PackageReaderImpl::PackageReaderImpl(YErrorOutput* errorOutput)
	:
	ReaderImplBase("package", errorOutput),
	fHeapSize(0),
	fTOCSection("TOC")
{
}


PackageReaderImpl::~PackageReaderImpl()
{
	// The base destructor frees just its own attributes section, so the TOC buffers go here.
	free(fTOCSection.strings);
	free(fTOCSection.data);
}


status_t
PackageReaderImpl::Init(const char* path, uint32 flags)
{
	int fd = open(path, O_RDONLY);
	if (fd < 0) {
		// errno is saved first, because printing may change it.
		status_t error = errno;
		fErrorOutput->PrintError(
			"Error: Failed to open package file \"%s\": %s\n", path,
			strerror(error));
		return error;
	}
	return Init(fd, true, flags);
}


status_t
PackageReaderImpl::Init(int fd, bool keepFD, uint32 flags)
{
	YFdIO* file = new(std::nothrow) YFdIO(fd, keepFD);
	if (file == nullptr) {
		// With keepFD the descriptor already belongs to the reader, so the caller must not close
		// it after a failure.
		if (keepFD && fd >= 0)
			close(fd);
		return STATUS_NO_MEMORY;
	}
	return Init(file, true, flags);
}


status_t
PackageReaderImpl::Init(YPositionIO* file, bool keepFile, uint32 flags,
	qpkg_header* _header)
{
	qpkg_header header;
	status_t status = ReaderImplBase::Init(file, keepFile, header, flags);
	if (status != STATUS_OK)
		return status;

	fHeapSize = UncompressedHeapSize();

	// Sections are laid out backwards from the heap end. With a heap of 10000 bytes, attributes of
	// 600 and a TOC of 2000, the attributes start at 9400 and the TOC at 7400.
	status = InitSection(fPackageAttributesSection, fHeapSize,
		big_endian_to_host32(header.attributes_length),
		kMaxAttributesSectionLength,
		big_endian_to_host32(header.attributes_strings_length),
		big_endian_to_host32(header.attributes_strings_count));
	if (status != STATUS_OK)
		return status;

	status = InitSection(fTOCSection, fPackageAttributesSection.offset,
		big_endian_to_host64(header.toc_length), kMaxTOCSectionLength,
		big_endian_to_host64(header.toc_strings_length),
		big_endian_to_host64(header.toc_strings_count));
	if (status != STATUS_OK)
		return status;

	if (_header != nullptr)
		*_header = header;
	return STATUS_OK;
}


PackageFileSection*
PackageReaderImpl::TOCSection()
{
	return &fTOCSection;
}


status_t
PackageReaderImpl::_PrepareSections()
{
	status_t status = PrepareSection(fTOCSection);
	if (status != STATUS_OK)
		return status;
	return PrepareSection(fPackageAttributesSection);
}


template<typename ContentHandler, typename RootHandler>
status_t
PackageReaderImpl::_ParseContent(ContentHandler* contentHandler)
{
	status_t status = _PrepareSections();
	if (status != STATUS_OK)
		return status;

	// With a newer minor version the package may hold attributes unknown to this reader, so the
	// context is set to ignore them.
	AttributeHandlerContext context(fErrorOutput, contentHandler,
		kQPKGSectionPackageAttributes,
		MinorFormatVersion() > CurrentMinorFormatVersion());
	RootHandler rootAttributeHandler;

	status = ParsePackageAttributesSection(&context, &rootAttributeHandler);
	if (status != STATUS_OK)
		return status;

	// The context is reused, so its section must change before the TOC is parsed: a low-level
	// handler gets it in HandleSectionStart and HandleSectionEnd.
	context.section = kQPKGSectionTOC;
	return _ParseTOC(&context, &rootAttributeHandler);
}


status_t
PackageReaderImpl::ParseContent(YPackageContentHandler* contentHandler)
{
	return _ParseContent<YPackageContentHandler, RootAttributeHandler>(
		contentHandler);
}


status_t
PackageReaderImpl::ParseContent(YLowLevelPackageContentHandler* contentHandler)
{
	return _ParseContent<YLowLevelPackageContentHandler,
		LowLevelAttributeHandler>(contentHandler);
}


status_t
PackageReaderImpl::_ParseTOC(AttributeHandlerContext* context,
	AttributeHandler* rootAttributeHandler)
{
	return ParseSection(context, rootAttributeHandler, fTOCSection);
}


status_t
PackageReaderImpl::ReadAttributeValue(uint8 type, uint8 encoding,
	YPackageAttributeValue& _value)
{
	if (type != kQPKGTypeRaw)
		return ReaderImplBase::ReadAttributeValue(type, encoding, _value);

	uint64 size;
	status_t status = ReadUnsignedLEB128(size);
	if (status != STATUS_OK)
		return status;

	if (encoding == kQPKGEncodingRawHeap) {
		uint64 offset;
		status = ReadUnsignedLEB128(offset);
		if (status != STATUS_OK)
			return status;
		// Testing the offset first keeps the subtraction from wrapping. With a heap of 1000,
		// offset 900 and size 200 fail, because just 100 bytes remain.
		if (offset > fHeapSize || size > fHeapSize - offset) {
			fErrorOutput->PrintError("Error: Invalid %s section: invalid data "
				"reference\n", CurrentSection()->name);
			return STATUS_BAD_DATA;
		}
		_value.SetToData(size, offset);
	} else if (encoding == kQPKGEncodingRawInline) {
		// The limit is also the size of the stack buffer below, so this test must come before the
		// bytes are read.
		if (size > kMaxInlineDataSize) {
			fErrorOutput->PrintError("Error: Invalid %s section: inline data "
				"too long\n", CurrentSection()->name);
			return STATUS_BAD_DATA;
		}
		// The bytes follow in the section being parsed. Taking them from
		// the TOC's cursor instead would, in the package attributes
		// section, leave them to be parsed as tags.
		const void* bytes;
		uint8 buffer[kMaxInlineDataSize];
		if (CurrentSection() == &fTOCSection)
			status = _GetTOCBuffer((size_t)size, bytes);
		else {
			status = _ReadSectionBuffer(buffer, (size_t)size);
			bytes = buffer;
		}
		if (status != STATUS_OK)
			return status;
		_value.SetToData((uint8)size, bytes);
	} else {
		fErrorOutput->PrintError("Error: Invalid %s section: invalid raw "
			"encoding (%u)\n", CurrentSection()->name, encoding);
		return STATUS_BAD_DATA;
	}
	return STATUS_OK;
}


bool
PackageReaderImpl::IsValidEntryName(const char* name)
{
	// Just the exact names "." and ".." are refused, so "..." and ".a" pass.
	return name[0] != '\0' && strcmp(name, ".") != 0 && strcmp(name, "..") != 0
		&& strchr(name, '/') == nullptr;
}


status_t
PackageReaderImpl::CheckEntryName(AttributeHandlerContext* context,
	const char* name)
{
	if (IsValidEntryName(name))
		return STATUS_OK;
	context->errorOutput->PrintError(
		"Error: Invalid package: Invalid entry name: \"%s\"\n", name);
	return STATUS_BAD_DATA;
}

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit
