/*
 * Checks a package header, sets up the heap reader and turns a metadata section into calls on a
 * stack of attribute handlers. Init comes first; a subclass then describes its sections with
 * InitSection, loads them with PrepareSection and walks them with ParseSection. The reading
 * methods share fCurrentSection and advance its currentOffset, which stays within
 * uncompressedLength. The parser pushes a handler for an attribute with children and pops it at
 * the zero tag that closes them. Failures come back as a status, and ParseSection also reports
 * them to the content handler.
 */
#include "qpkg/ReaderImplBase.h"

#include <errno.h>
#include <new>
#include <stdlib.h>
#include <string.h>

#include "common/byte_order.h"
#include "compression/GenericCompressionAlgorithmOwner.h"
#include "compression/YZlibCompressionAlgorithm.h"
#include "compression/YZlibDecompressionParameters.h"
#include "compression/YZstdCompressionAlgorithm.h"
#include "compression/YZstdDecompressionParameters.h"
#include "heap/PackageFileHeapReader.h"
#include "io/YPositionIO.h"
#include "qpkg/YErrorOutput.h"
#include "qpkg/YLowLevelPackageContentHandler.h"
#include "qpkg/YPackageContentHandler.h"

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {

// The header bytes the reader looks at.
static const size_t kHeaderSize = sizeof(qpkg_header);
// An unsigned LEB128 number of 64 bits takes at most ten bytes; the tenth
// carries only the top bit.
static const int kMaxLEB128Bytes = 10;


// #pragma mark - AttributeHandlerContext


ReaderImplBase::AttributeHandlerContext::AttributeHandlerContext(
	YErrorOutput* output, YPackageContentHandler* handler,
	YQPKGPackageSectionID sectionID, bool ignoreUnknown)
	:
	errorOutput(output),
	packageContentHandler(handler),
	hasLowLevelHandler(false),
	ignoreUnknownAttributes(ignoreUnknown),
	section(sectionID)
{
}


ReaderImplBase::AttributeHandlerContext::AttributeHandlerContext(
	YErrorOutput* output, YLowLevelPackageContentHandler* handler,
	YQPKGPackageSectionID sectionID, bool ignoreUnknown)
	:
	errorOutput(output),
	lowLevelHandler(handler),
	hasLowLevelHandler(true),
	ignoreUnknownAttributes(ignoreUnknown),
	section(sectionID)
{
}


void
ReaderImplBase::AttributeHandlerContext::ErrorOccurred()
{
	// Each constructor sets one handler pointer and this flag, so the flag must be tested before
	// either pointer is used.
	if (hasLowLevelHandler)
		lowLevelHandler->HandleErrorOccurred();
	else
		packageContentHandler->HandleErrorOccurred();
}


// #pragma mark - AttributeHandler


ReaderImplBase::AttributeHandler::~AttributeHandler()
{
}


// Accepts the attribute and leaves *_handler as it was. When the attribute has children,
// _ParseAttributeTree then finds a null handler and puts an IgnoreAttributeHandler in its place.
status_t
ReaderImplBase::AttributeHandler::HandleAttribute(AttributeHandlerContext*,
	uint8, const YPackageAttributeValue&, AttributeHandler**)
{
	return STATUS_OK;
}


status_t
ReaderImplBase::AttributeHandler::NotifyDone(AttributeHandlerContext*)
{
	return STATUS_OK;
}


// A handler deleted this way must come from new and may not be touched afterwards. The root
// handler lives on its creator's stack, so the parser does not call this on it.
status_t
ReaderImplBase::AttributeHandler::Delete(AttributeHandlerContext*)
{
	delete this;
	return STATUS_OK;
}


// #pragma mark - ReaderImplBase


ReaderImplBase::ReaderImplBase(const char* fileType, YErrorOutput* errorOutput)
	:
	fPackageAttributesSection("package attributes"),
	fFileType(fileType),
	fErrorOutput(errorOutput),
	fFile(nullptr),
	fOwnsFile(false),
	fMinorVersion(0),
	fCurrentMinorVersion(kQPKGMinorVersion),
	fRawHeapReader(nullptr),
	fHeapReader(nullptr),
	fCurrentSection(nullptr),
	fAttributeHandlerStack(nullptr)
{
}


ReaderImplBase::~ReaderImplBase()
{
	// Without a cached reader both pointers name the same object, which must be deleted once. The
	// readers go before the file that the raw one was created with.
	if (fHeapReader != fRawHeapReader)
		delete fHeapReader;
	delete fRawHeapReader;
	if (fOwnsFile)
		delete fFile;
	_FreeSection(fPackageAttributesSection);
}


void
ReaderImplBase::_FreeSection(PackageFileSection& section)
{
	free(section.strings);
	section.strings = nullptr;
	free(section.data);
	section.data = nullptr;
}


status_t
ReaderImplBase::CreateCachedHeapReader(PackageFileHeapReader*,
	YAbstractBufferedDataReader*&)
{
	return STATUS_OPERATION_NOT_SUPPORTED;
}


uint64
ReaderImplBase::UncompressedHeapSize() const
{
	return fRawHeapReader != nullptr
		? fRawHeapReader->UncompressedHeapSize() : 0;
}


// Passes both readers to the caller, which may get the same object twice and must then delete it
// once. Sections have to be loaded before this, as ReadSection needs the reader. The raw reader
// was created with fFile, which the destructor still deletes if it is owned.
YAbstractBufferedDataReader*
ReaderImplBase::DetachHeapReader(PackageFileHeapReader*& _rawReader)
{
	YAbstractBufferedDataReader* heapReader = fHeapReader;
	_rawReader = fRawHeapReader;
	fHeapReader = nullptr;
	fRawHeapReader = nullptr;
	return heapReader;
}


status_t
ReaderImplBase::Init(YPositionIO* file, bool keepFile, qpkg_header& header,
	uint32 flags)
{
	// Ownership is taken before the first check, so an owned file is deleted by the destructor
	// even when Init fails.
	fFile = file;
	fOwnsFile = keepFile;
	if (fFile == nullptr)
		return STATUS_BAD_VALUE;

	// A stream that cannot tell its size skips the checks that need it.
	off_t fileSize;
	status_t status = fFile->GetSize(&fileSize);
	if (status == STATUS_OPERATION_NOT_SUPPORTED)
		fileSize = -1;
	else if (status != STATUS_OK) {
		fErrorOutput->PrintError("Error: Failed to get size of %s file: %s\n",
			fFileType, strerror(status));
		return status;
	}

	if (fileSize >= 0 && (uint64)fileSize < kHeaderSize) {
		fErrorOutput->PrintError(
			"Error: Invalid %s file: Length shorter than header!\n",
			fFileType);
		return STATUS_BAD_DATA;
	}

	status = ReadBuffer(0, &header, kHeaderSize);
	if (status != STATUS_OK)
		return status;

	if (big_endian_to_host32(header.magic) != kQPKGMagic) {
		fErrorOutput->PrintError("Error: Invalid %s file: Invalid magic\n",
			fFileType);
		return STATUS_BAD_DATA;
	}

	// This version must match exactly, while the minor version is just stored. _ReadAttribute uses
	// it later to decide whether an unknown attribute id is an error.
	uint16 version = big_endian_to_host16(header.version);
	if (version != kQPKGVersion) {
		if ((flags & kDontPrintVersionMismatchMessage) == 0) {
			fErrorOutput->PrintError(
				"Error: Invalid/unsupported %s file version (%d)\n",
				fFileType, version);
		}
		return STATUS_MISMATCHED_VALUES;
	}

	fMinorVersion = big_endian_to_host16(header.minor_version);

	// A header larger than the known one is accepted. The heap is taken to start at this size, so
	// the extra bytes are skipped.
	uint64 headerSize = big_endian_to_host16(header.header_size);
	if (headerSize < kHeaderSize) {
		fErrorOutput->PrintError(
			"Error: Invalid %s file: Invalid header size (%lu)\n", fFileType,
			(unsigned long)headerSize);
		return STATUS_BAD_DATA;
	}

	uint64 totalSize = big_endian_to_host64(header.total_size);
	if (fileSize >= 0 && totalSize != (uint64)fileSize) {
		fErrorOutput->PrintError("Error: Invalid %s file: Total size in "
			"header (%lu) doesn't agree with total file size (%ld)\n",
			fFileType, (unsigned long)totalSize, (long)fileSize);
		return STATUS_BAD_DATA;
	}

	// File offsets are signed: a total size beyond that range cannot be
	// addressed (only possible for a stream of unknown size).
	uint64 compressedHeapSize = big_endian_to_host64(
		header.heap_size_compressed);
	// The first test keeps the subtraction from wrapping. With a total of 1000 and a heap of 900,
	// 100 bytes remain, so a header size of 80 passes and 120 fails.
	if (totalSize < compressedHeapSize
		|| totalSize - compressedHeapSize < headerSize
		|| totalSize > (uint64)INT64_MAX) {
		fErrorOutput->PrintError("Error: Invalid %s file: Heap size in header "
			"(%lu) doesn't agree with total file size (%lu) and heap offset "
			"(%lu)\n", fFileType, (unsigned long)compressedHeapSize,
			(unsigned long)totalSize, (unsigned long)headerSize);
		return STATUS_BAD_DATA;
	}

	return InitHeapReader(big_endian_to_host16(header.heap_compression),
		big_endian_to_host32(header.heap_chunk_size), (off_t)headerSize,
		compressedHeapSize,
		big_endian_to_host64(header.heap_size_uncompressed));
}


// The algorithm and parameters for a heap compression code; false for an
// unknown code. Compression "none" gives no owner.
static status_t
create_compression_owner(uint32 compression,
	GenericCompressionAlgorithmOwner*& _owner)
{
	YCompressionAlgorithm* algorithm;
	YDecompressionParameters* parameters;
	switch (compression) {
		case kQPKGCompressionNone:
			_owner = nullptr;
			return STATUS_OK;
		case kQPKGCompressionZlib:
			algorithm = new(std::nothrow) YZlibCompressionAlgorithm;
			parameters = new(std::nothrow) YZlibDecompressionParameters;
			break;
		case kQPKGCompressionZstd:
			algorithm = new(std::nothrow) YZstdCompressionAlgorithm;
			parameters = new(std::nothrow) YZstdDecompressionParameters;
			break;
		default:
			return STATUS_BAD_DATA;
	}
	_owner = GenericCompressionAlgorithmOwner::Create(algorithm, parameters);
	return _owner != nullptr ? STATUS_OK : STATUS_NO_MEMORY;
}


status_t
ReaderImplBase::InitHeapReader(uint32 compression, uint32,
	off_t offset, uint64 compressedSize, uint64 uncompressedSize)
{
	GenericCompressionAlgorithmOwner* owner;
	status_t status = create_compression_owner(compression, owner);
	if (status == STATUS_BAD_DATA)
		fErrorOutput->PrintError("Error: Invalid heap compression\n");
	if (status != STATUS_OK)
		return status;

	// Both sizes fit in an off_t: the compressed one was checked against
	// the total size.
	fRawHeapReader = new(std::nothrow) PackageFileHeapReader(fErrorOutput,
		fFile, offset, (off_t)compressedSize, uncompressedSize, owner);
	// The heap reader holds its own reference.
	if (owner != nullptr)
		owner->ReleaseReference();
	if (fRawHeapReader == nullptr)
		return STATUS_NO_MEMORY;

	status = fRawHeapReader->Init();
	if (status != STATUS_OK)
		return status;

	status = CreateCachedHeapReader(fRawHeapReader, fHeapReader);
	if (status == STATUS_OPERATION_NOT_SUPPORTED) {
		fHeapReader = fRawHeapReader;
		status = STATUS_OK;
	}
	return status;
}


// Places a section so that it ends at endOffset, without reading it; the section's offset can then
// serve as the end of the one before it. A maxSaneLength of 0 turns the limit off. Going over the
// limit gives STATUS_OPERATION_NOT_SUPPORTED rather than STATUS_BAD_DATA, since such a section may
// still be well formed.
status_t
ReaderImplBase::InitSection(PackageFileSection& section, uint64 endOffset,
	uint64 length, uint64 maxSaneLength, uint64 stringsLength,
	uint64 stringsCount)
{
	if (length > endOffset) {
		fErrorOutput->PrintError("Error: %s file %s section size is %lu "
			"bytes. This is greater than the available space\n", fFileType,
			section.name, (unsigned long)length);
		return STATUS_BAD_DATA;
	}

	if (maxSaneLength != 0 && length > maxSaneLength) {
		fErrorOutput->PrintError("Error: %s file %s section size is %lu "
			"bytes. This is beyond the reader's sanity limit\n", fFileType,
			section.name, (unsigned long)length);
		return STATUS_OPERATION_NOT_SUPPORTED;
	}

	// Every string takes at least one byte, so a count above the length
	// cannot be true; it is refused before it sizes an allocation.
	if ((stringsLength <= 1) != (stringsCount == 0) || length < stringsLength
		|| stringsCount > stringsLength) {
		// A length of 0 or 1 must go with a count of 0, and a greater length with at least one
		// string. Length 1 with count 1 and length 6 with count 0 both end up here.
		fErrorOutput->PrintError("Error: strings subsection description of "
			"%s file %s section is invalid (%lu strings, length: %lu, section "
			"length: %lu)\n", fFileType, section.name,
			(unsigned long)stringsCount, (unsigned long)stringsLength,
			(unsigned long)length);
		return STATUS_BAD_DATA;
	}

	section.uncompressedLength = (uint32)length;
	// Cannot wrap, as length was checked against endOffset above.
	section.offset = endOffset - length;
	section.currentOffset = 0;
	section.stringsLength = stringsLength;
	section.stringsCount = stringsCount;
	return STATUS_OK;
}


status_t
ReaderImplBase::PrepareSection(PackageFileSection& section)
{
	// Drops what an earlier run loaded, so that a reader can parse more than once. Strings from
	// that run point into the old data and become invalid.
	_FreeSection(section);
	// One spare byte, so that an empty section has a buffer as well.
	section.data = (uint8*)malloc(section.uncompressedLength + 1);
	if (section.data == nullptr) {
		fErrorOutput->PrintError("Error: Out of memory!\n");
		return STATUS_NO_MEMORY;
	}

	status_t status = ReadSection(section);
	if (status != STATUS_OK)
		return status;

	section.currentOffset = 0;
	// ParseStrings works on the current section, so this must be set before it runs.
	SetCurrentSection(&section);
	return ParseStrings();
}


status_t
ReaderImplBase::ReadSection(const PackageFileSection& section)
{
	return fHeapReader->ReadData((off_t)section.offset, section.data,
		section.uncompressedLength);
}


// Fills the strings array with pointers into the section data, without copying, and moves the
// cursor past the table. The table is a run of zero-terminated strings closed by an empty one. For
// "a" and "bc", with length 6 and count 2, the strings start at 0 and 2, the empty one is at 5,
// and the step past it lands on the end at 6.
status_t
ReaderImplBase::ParseStrings()
{
	PackageFileSection* section = fCurrentSection;
	if (section->stringsCount == 0) {
		section->currentOffset += section->stringsLength;
		return STATUS_OK;
	}

	// The count is bounded by the strings length (InitSection), which is
	// bounded by the section.
	section->strings = (char**)malloc(section->stringsCount * sizeof(char*));
	if (section->strings == nullptr) {
		fErrorOutput->PrintError("Error: Out of memory!\n");
		return STATUS_NO_MEMORY;
	}

	char* position = (char*)section->data + section->currentOffset;
	char* end = position + section->stringsLength;
	uint64 index = 0;
	while (position < end) {
		// The search is limited to the bytes left. A result equal to that limit means that no
		// terminator was found, which leads to the malformed error below.
		size_t length = strnlen(position, (size_t)(end - position));
		if (length == (size_t)(end - position))
			break;
		// The closing empty string must be the last byte, and the count must match exactly, so
		// that each index below stringsCount has an entry when ReadAttributeValue looks it up.
		if (length == 0) {
			position++;
			if (position != end) {
				fErrorOutput->PrintError(
					"Error: %ld excess bytes in %s strings section\n",
					(long)(end - position), section->name);
				return STATUS_BAD_DATA;
			}
			if (index != section->stringsCount) {
				fErrorOutput->PrintError("Error: Invalid %s strings section: "
					"Less strings (%lld) than specified in the header "
					"(%lld)\n", section->name, (long long)index,
					(long long)section->stringsCount);
				return STATUS_BAD_DATA;
			}
			section->currentOffset += section->stringsLength;
			return STATUS_OK;
		}
		// Checked before the store below, because the array has room for just stringsCount
		// pointers.
		if (index >= section->stringsCount) {
			fErrorOutput->PrintError("Error: Invalid %s strings section: More "
				"strings (%lld) than specified in the header (%lld)\n",
				section->name, (long long)index,
				(long long)section->stringsCount);
			return STATUS_BAD_DATA;
		}
		section->strings[index++] = position;
		position += length + 1;
	}

	fErrorOutput->PrintError("Error: Malformed %s strings section\n",
		section->name);
	return STATUS_BAD_DATA;
}


status_t
ReaderImplBase::ReadBuffer(off_t offset, void* buffer, size_t size)
{
	status_t status = fFile->ReadAtExactly(offset, buffer, size);
	if (status != STATUS_OK) {
		fErrorOutput->PrintError("_ReadBuffer(%p, %lu) failed to read data: "
			"%s\n", buffer, (unsigned long)size, strerror(status));
	}
	return status;
}


PackageFileSection*
ReaderImplBase::TOCSection()
{
	return nullptr;
}


status_t
ReaderImplBase::_ReadSectionBuffer(void* buffer, size_t size)
{
	PackageFileSection* section = fCurrentSection;
	// The cursor stays within the section, so the difference cannot wrap, whereas adding a huge
	// size to the cursor could.
	if (size > section->uncompressedLength - section->currentOffset) {
		fErrorOutput->PrintError("_ReadSectionBuffer(%lu): read beyond %s "
			"end\n", (unsigned long)size, section->name);
		return STATUS_BAD_DATA;
	}
	memcpy(buffer, section->data + section->currentOffset, size);
	section->currentOffset += size;
	return STATUS_OK;
}


// Returns a pointer into the section data, so the string lives until the section is freed or
// loaded again. The cursor moves past the terminator: with "abc" at offset 10 it goes to 14.
status_t
ReaderImplBase::_ReadString(const char*& _string, size_t* _stringLength)
{
	PackageFileSection* section = fCurrentSection;
	const char* string = (const char*)section->data + section->currentOffset;
	size_t left = (size_t)(section->uncompressedLength
		- section->currentOffset);
	size_t length = strnlen(string, left);
	if (length == left) {
		fErrorOutput->PrintError("_ReadString(): string extends beyond %s "
			"end\n", section->name);
		return STATUS_BAD_DATA;
	}
	_string = string;
	if (_stringLength != nullptr)
		*_stringLength = length;
	section->currentOffset += length + 1;
	return STATUS_OK;
}


// Hands out bytes in place and moves the TOC's own cursor, not that of the current section. The
// two are the same only while the TOC is being parsed.
status_t
ReaderImplBase::_GetTOCBuffer(size_t size, const void*& _buffer)
{
	PackageFileSection* toc = TOCSection();
	if (toc == nullptr || toc->data == nullptr
		|| size > toc->uncompressedLength - toc->currentOffset) {
		fErrorOutput->PrintError("_GetTOCBuffer(%lu): read beyond TOC end\n",
			(unsigned long)size);
		return STATUS_BAD_DATA;
	}
	_buffer = toc->data + toc->currentOffset;
	toc->currentOffset += size;
	return STATUS_OK;
}


// Reads 7 bits per byte, lowest group first, until a byte without the high bit. The bytes 0xAC
// 0x02 give 0x2C + (2 << 7) = 44 + 256 = 300. _value is written only on success.
status_t
ReaderImplBase::ReadUnsignedLEB128(uint64& _value)
{
	uint64 value = 0;
	for (int i = 0; ; i++) {
		uint8 byte;
		status_t status = _ReadSectionBuffer(&byte, 1);
		if (status != STATUS_OK)
			return status;
		// Bits beyond the 64th, or an eleventh byte, would be lost.
		if (i == kMaxLEB128Bytes - 1 && byte > 1) {
			fErrorOutput->PrintError("Error: Invalid %s section: unsigned "
				"LEB128 number exceeds 64 bits\n", fCurrentSection->name);
			return STATUS_BAD_DATA;
		}
		value |= (uint64)(byte & 0x7f) << (7 * i);
		if ((byte & 0x80) == 0)
			break;
	}
	_value = value;
	return STATUS_OK;
}


status_t
ReaderImplBase::ReadAttributeValue(uint8 type, uint8 encoding,
	YPackageAttributeValue& _value)
{
	switch (type) {
		case kQPKGTypeInt:
		case kQPKGTypeUint:
		{
			static const size_t kSizes[] = {1, 2, 4, 8};
			if (encoding > kQPKGEncodingInt64) {
				fErrorOutput->PrintError("Error: Invalid %s section: invalid "
					"encoding %d for int value type %d\n",
					fCurrentSection->name, encoding, type);
				return STATUS_BAD_VALUE;
			}
			uint8 bytes[8];
			size_t size = kSizes[encoding];
			status_t status = _ReadSectionBuffer(bytes, size);
			if (status != STATUS_OK)
				return status;
			// The most significant byte comes first: 0x01 0x2C gives (1 << 8) | 44 = 300.
			uint64 value = 0;
			for (size_t i = 0; i < size; i++)
				value = (value << 8) | bytes[i];
			_value.unsignedInt = value;
			break;
		}

		case kQPKGTypeString:
		{
			if (encoding == kQPKGEncodingStringTable) {
				uint64 index;
				status_t status = ReadUnsignedLEB128(index);
				if (status != STATUS_OK)
					return status;
				if (index >= fCurrentSection->stringsCount) {
					fErrorOutput->PrintError("Error: Invalid %s section: "
						"string reference (%lld) out of bounds (%lld)\n",
						fCurrentSection->name, (long long)index,
						(long long)fCurrentSection->stringsCount);
					return STATUS_BAD_DATA;
				}
				_value.string = fCurrentSection->strings[index];
			} else if (encoding == kQPKGEncodingStringInline) {
				status_t status = _ReadString(_value.string, nullptr);
				if (status != STATUS_OK)
					return status;
			} else {
				fErrorOutput->PrintError("Error: Invalid %s section: invalid "
					"string encoding (%u)\n", fCurrentSection->name,
					encoding);
				return STATUS_BAD_DATA;
			}
			break;
		}

		// Raw values are refused here as well; PackageReaderImpl's override reads them itself and
		// passes on just the other types.
		default:
			fErrorOutput->PrintError("Error: Invalid %s section: invalid "
				"value type: %d\n", fCurrentSection->name, type);
			return STATUS_BAD_DATA;
	}

	_value.type = type;
	_value.encoding = encoding;
	return STATUS_OK;
}


// Reads one tag and, unless it is zero, its value. A zero tag closes a list of children and
// returns STATUS_OK with _id, _value and _hasChildren untouched, so callers must look at _tag
// first.
status_t
ReaderImplBase::_ReadAttribute(uint8& _id, YPackageAttributeValue& _value,
	bool* _hasChildren, uint64* _tag)
{
	uint64 tag;
	status_t status = ReadUnsignedLEB128(tag);
	if (status != STATUS_OK)
		return status;
	if (_tag != nullptr)
		*_tag = tag;
	if (tag == 0)
		return STATUS_OK;

	uint8 id = qpkg_tag_id(tag);
	uint8 type = qpkg_tag_type(tag);
	uint8 encoding = qpkg_tag_encoding(tag);
	if (type > kQPKGTypeRaw) {
		fErrorOutput->PrintError("Error: Invalid %s section: attribute type "
			"%d not supported!\n", fCurrentSection->name, type);
		return STATUS_BAD_DATA;
	}
	// A known id must have its type from kAttributeTypes. An unknown id is let through only when
	// the file's minor version is newer than the reader's, say 2 against 1. Its value is still
	// read below, because otherwise the cursor would not reach the next tag.
	if (id < kAttributeIDCount) {
		if (type != kAttributeTypes[id]) {
			fErrorOutput->PrintError("Error: Invalid %s section: unexpected "
				"type %d for attribute id %d (expected %d)!\n",
				fCurrentSection->name, type, id, kAttributeTypes[id]);
			return STATUS_BAD_DATA;
		}
	} else if (fMinorVersion <= fCurrentMinorVersion) {
		fErrorOutput->PrintError("Error: Invalid %s section: attribute id %d "
			"not supported!\n", fCurrentSection->name, id);
		return STATUS_BAD_DATA;
	}

	status = ReadAttributeValue(type, encoding, _value);
	if (status != STATUS_OK)
		return status;

	_id = id;
	if (_hasChildren != nullptr)
		*_hasChildren = qpkg_tag_has_children(tag);
	return STATUS_OK;
}


void
ReaderImplBase::PushAttributeHandler(AttributeHandler* handler)
{
	handler->SetParent(fAttributeHandlerStack);
	fAttributeHandlerStack = handler;
}


ReaderImplBase::AttributeHandler*
ReaderImplBase::PopAttributeHandler()
{
	AttributeHandler* handler = fAttributeHandlerStack;
	if (handler != nullptr)
		fAttributeHandlerStack = handler->Parent();
	return handler;
}


// Deletes the handlers above the root and then empties the stack. The root is left alive because
// its creator owns it. The status from Delete is dropped.
void
ReaderImplBase::ClearAttributeHandlerStack(AttributeHandlerContext* context,
	AttributeHandler* rootAttributeHandler)
{
	while (fAttributeHandlerStack != nullptr
		&& fAttributeHandlerStack != rootAttributeHandler) {
		PopAttributeHandler()->Delete(context);
	}
	fAttributeHandlerStack = nullptr;
}


// Walks the tree without recursion. level counts the open attributes below the root, and the stack
// holds one handler more. For A with a leaf child B, A's tag pushes a handler and makes level 1, B
// pushes nothing, the first zero tag pops A and brings level to 0, and the second pops the root
// and returns.
status_t
ReaderImplBase::_ParseAttributeTree(AttributeHandlerContext* context)
{
	int level = 0;
	while (true) {
		uint8 id = 0;
		YPackageAttributeValue value;
		bool hasChildren = false;
		uint64 tag;
		status_t status = _ReadAttribute(id, value, &hasChildren, &tag);
		if (status != STATUS_OK)
			return status;

		if (tag == 0) {
			AttributeHandler* handler = PopAttributeHandler();
			status = handler->NotifyDone(context);
			if (status != STATUS_OK) {
				// Still open: the clean-up after the error deletes it.
				PushAttributeHandler(handler);
				return status;
			}
			// At level 0 the popped handler is the root, which is notified but not deleted.
			if (level-- == 0)
				return STATUS_OK;
			status = handler->Delete(context);
			if (status != STATUS_OK)
				return status;
			continue;
		}

		// For a leaf the handler gets a null pointer, its sign that no children and no NotifyDone
		// will follow.
		AttributeHandler* childHandler = nullptr;
		status = CurrentAttributeHandler()->HandleAttribute(context, id, value,
			hasChildren ? &childHandler : nullptr);
		if (status != STATUS_OK) {
			// Never pushed, so nothing was announced for it yet.
			delete childHandler;
			return status;
		}
		if (!hasChildren)
			continue;

		// The children must be consumed even when no handler wants them, or their closing zero tag
		// would pop the wrong handler.
		if (childHandler == nullptr) {
			childHandler = new(std::nothrow) IgnoreAttributeHandler;
			if (childHandler == nullptr) {
				fErrorOutput->PrintError("Error: Out of memory!\n");
				return STATUS_NO_MEMORY;
			}
		}
		childHandler->SetLevel(++level);
		PushAttributeHandler(childHandler);
	}
}


status_t
ReaderImplBase::ParseAttributeTree(AttributeHandlerContext* context,
	bool& _sectionHandled)
{
	if (context->hasLowLevelHandler) {
		bool handleSection = false;
		status_t status = context->lowLevelHandler->HandleSectionStart(
			context->section, handleSection);
		if (status != STATUS_OK)
			return status;
		// A skipped section is a success, but its cursor has not moved, so _sectionHandled keeps
		// ParseSection from counting the rest as excess bytes.
		if (!handleSection) {
			_sectionHandled = false;
			return STATUS_OK;
		}
	}

	status_t status = _ParseAttributeTree(context);

	if (context->hasLowLevelHandler) {
		// Sent after a failed parse too, so that a started section gets its end. An earlier error
		// wins over the one from here.
		status_t endStatus = context->lowLevelHandler->HandleSectionEnd(
			context->section);
		if (status == STATUS_OK)
			status = endStatus;
	}

	_sectionHandled = true;
	return status;
}


// Parses one section that PrepareSection has loaded. The root handler stays with the caller and
// can serve another section, as its level is reset here and it is off the stack again on return.
status_t
ReaderImplBase::ParseSection(AttributeHandlerContext* context,
	AttributeHandler* rootAttributeHandler, PackageFileSection& section)
{
	section.currentOffset = section.stringsLength;
	SetCurrentSection(&section);
	rootAttributeHandler->SetLevel(0);
	ClearAttributeHandlerStack(context, rootAttributeHandler);
	PushAttributeHandler(rootAttributeHandler);

	bool sectionHandled;
	status_t status = ParseAttributeTree(context, sectionHandled);
	if (status == STATUS_OK && sectionHandled) {
		// The zero tag that closes the root must be the last byte of the section.
		uint64 left = section.uncompressedLength - section.currentOffset;
		if (left != 0) {
			fErrorOutput->PrintError("Error: %llu excess byte(s) in %s "
				"section\n", (unsigned long long)left, section.name);
			status = STATUS_BAD_DATA;
		}
	}

	if (status != STATUS_OK)
		context->ErrorOccurred();
	// Entries still open are announced and finished, innermost first.
	ClearAttributeHandlerStack(context, rootAttributeHandler);
	SetCurrentSection(nullptr);
	return status;
}


status_t
ReaderImplBase::ParsePackageAttributesSection(
	AttributeHandlerContext* context, AttributeHandler* rootAttributeHandler)
{
	return ParseSection(context, rootAttributeHandler,
		fPackageAttributesSection);
}

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit
