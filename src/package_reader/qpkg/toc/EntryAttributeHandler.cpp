/*
 * Builds one file, directory or symlink from its attributes and reports it to the content handler.
 * The entry is announced once, either before its first child or extended attribute or, failing
 * that, in Delete, which then also reports it as done. Attributes describing the entry itself
 * should therefore precede its children, because later ones change it only after it was announced.
 */
#include "qpkg/toc/EntryAttributeHandler.h"

#include <new>

#include "qpkg/YErrorOutput.h"
#include "qpkg/YPackageContentHandler.h"
#include "qpkg/YPackageEntryAttribute.h"
#include "qpkg/toc/AttributeAttributeHandler.h"

namespace YPackageKit {
namespace YQPKG {
namespace YPrivate {

// Modes by "file:type", permissions included.
static const uint32 kRegularFileMode = 0x8000 | 0644;
static const uint32 kDirectoryMode = 0x4000 | 0755;
static const uint32 kSymlinkMode = 0xa000 | 0777;


PackageReaderImpl::EntryAttributeHandler::EntryAttributeHandler(
	AttributeHandlerContext*, YPackageEntry* parentEntry, const char* name)
	:
	fEntry(parentEntry, name),
	fNotified(false)
{
	// An entry without a type attribute remains a regular file with these permissions.
	fEntry.SetMode(kRegularFileMode);
}


status_t
PackageReaderImpl::EntryAttributeHandler::_Notify(
	AttributeHandlerContext* context)
{
	if (fNotified)
		return STATUS_OK;
	// Set before the call, so a failed announcement is not repeated; Delete then goes straight to
	// HandleEntryDone.
	fNotified = true;
	return context->packageContentHandler->HandleEntry(&fEntry);
}


status_t
PackageReaderImpl::EntryAttributeHandler::_HandleChildEntry(
	AttributeHandlerContext* context, const char* name,
	AttributeHandler** _handler)
{
	// A directory is announced before its first child.
	status_t status = _Notify(context);
	// A child without attributes of its own has no handler to fill. It is dropped without a
	// report, though its parent has been announced by now.
	if (status != STATUS_OK || _handler == nullptr)
		return status;

	// The name is checked before an entry is built from it, as the root handler does for top-level
	// entries.
	status = CheckEntryName(context, name);
	if (status != STATUS_OK)
		return status;
	*_handler = new(std::nothrow) EntryAttributeHandler(context, &fEntry,
		name);
	return *_handler != nullptr ? STATUS_OK : STATUS_NO_MEMORY;
}


status_t
PackageReaderImpl::EntryAttributeHandler::_HandleFileAttribute(
	AttributeHandlerContext* context, const char* name,
	AttributeHandler** _handler)
{
	// The content handler must know the entry before it receives an attribute that belongs to it.
	status_t status = _Notify(context);
	if (status != STATUS_OK)
		return status;

	// With children, the new handler reports the attribute once its type and data have been read.
	// Without them, it is reported right away with only its name.
	if (_handler != nullptr) {
		*_handler = new(std::nothrow) AttributeAttributeHandler(&fEntry,
			name);
		return *_handler != nullptr ? STATUS_OK : STATUS_NO_MEMORY;
	}

	// This object lives on the stack, so the pointer passed on is valid only during the call.
	YPackageEntryAttribute attribute(name);
	return context->packageContentHandler->HandleEntryAttribute(&fEntry,
		&attribute);
}


status_t
PackageReaderImpl::EntryAttributeHandler::HandleAttribute(
	AttributeHandlerContext* context, uint8 id,
	const YPackageAttributeValue& value, AttributeHandler** _handler)
{
	switch (id) {
		case kAttributeDirEntry:
			return _HandleChildEntry(context, value.string, _handler);

		case kAttributeFileType:
		{
			uint32 typeMode;
			if (value.unsignedInt == kQPKGFileTypeFile)
				typeMode = kRegularFileMode;
			else if (value.unsignedInt == kQPKGFileTypeDirectory)
				typeMode = kDirectoryMode;
			else if (value.unsignedInt == kQPKGFileTypeSymlink)
				typeMode = kSymlinkMode;
			else {
				context->errorOutput->PrintError("Error: Invalid file type "
					"for package entry (%llu)\n",
					(unsigned long long)value.unsignedInt);
				return STATUS_BAD_DATA;
			}
			// All low 16 bits are replaced, permissions included: a directory starts again at
			// 0755. A permissions attribute must therefore come after the type to have an effect.
			fEntry.SetMode((fEntry.Mode() & ~(uint32)0xffff) | typeMode);
			return STATUS_OK;
		}

		case kAttributeFilePermissions:
			// Only the low twelve bits change and the file type stays: mode 0x81a4 (a file with
			// 0644) given 0600 becomes 0x8180.
			fEntry.SetMode((fEntry.Mode() & 0xfffff000)
				| (uint32)(value.unsignedInt & 0xfff));
			return STATUS_OK;

		case kAttributeFileAtime:
			fEntry.SetAccessTime((uint32)value.unsignedInt);
			return STATUS_OK;
		case kAttributeFileMtime:
			fEntry.SetModifiedTime((uint32)value.unsignedInt);
			return STATUS_OK;
		case kAttributeFileCrtime:
			fEntry.SetCreationTime((uint32)value.unsignedInt);
			return STATUS_OK;
		case kAttributeFileAtimeNanos:
			fEntry.SetAccessTimeNanos((uint32)value.unsignedInt);
			return STATUS_OK;
		case kAttributeFileMtimeNanos:
			fEntry.SetModifiedTimeNanos((uint32)value.unsignedInt);
			return STATUS_OK;
		case kAttributeFileCrtimeNanos:
			fEntry.SetCreationTimeNanos((uint32)value.unsignedInt);
			return STATUS_OK;

		case kAttributeFileAttribute:
			return _HandleFileAttribute(context, value.string, _handler);

		case kAttributeData:
			fEntry.Data() = value.PackageData();
			return STATUS_OK;

		case kAttributeSymlinkPath:
			fEntry.SetSymlinkPath(value.string);
			return STATUS_OK;

		default:
			// Ids not handled above are ignored, so they do not stop the reading of the entry.
			return STATUS_OK;
	}
}


status_t
PackageReaderImpl::EntryAttributeHandler::Delete(
	AttributeHandlerContext* context)
{
	// A plain file is announced and finished back to back.
	status_t status = STATUS_OK;
	if (!fNotified) {
		status = _Notify(context);
		if (status != STATUS_OK) {
			// The end is reported even when the announcement failed, but the caller gets the
			// status of the announcement.
			context->packageContentHandler->HandleEntryDone(&fEntry);
			delete this;
			return status;
		}
	}
	status = context->packageContentHandler->HandleEntryDone(&fEntry);
	// The entry is a member and goes away with the handler. Child entries hold a pointer to it as
	// their parent, so they have to be finished first.
	delete this;
	return status;
}

}	// namespace YPrivate
}	// namespace YQPKG
}	// namespace YPackageKit
