/*
 * Drives an initialised package reader through its content and turns broken promises into fuzz
 * failures. parse_and_read() hands the parser a handler that keeps the open entries on a stack,
 * checks names and nesting, and reads an entry's data when that entry is finished. The data comes
 * through the reader's own heap reader, so callers run Init() first. Sums of what was read end in
 * a volatile variable, which keeps the compiler from dropping the work.
 */
#include "package_reading.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "heap/YAbstractBufferedDataReader.h"
#include "heap/YPackageDataReaderFactory.h"
#include "loader_harness.h"
#include "qpkg/YPackageContentHandler.h"
#include "qpkg/YPackageEntry.h"
#include "qpkg/YPackageEntryAttribute.h"
#include "qpkg/YPackageInfoAttributeValue.h"

using namespace YPackageKit;
using namespace YPackageKit::YQPKG;

namespace fuzz {

// Data read per input, so that a package claiming huge files stays quick.
static const uint64_t kMaxDataPerInput = 8 * 1024 * 1024;


void
SilentErrorOutput::PrintErrorVarArgs(const char* format, va_list args)
{
	// Formatting still runs, so bad arguments are caught.
	char buffer[256];
	vsnprintf(buffer, sizeof(buffer), format, args);
}


namespace {

class CheckingHandler : public YPackageContentHandler {
public:
	explicit CheckingHandler(YAbstractBufferedDataReader* heapReader)
		: fHeapReader(heapReader) {}

	status_t HandleEntry(YPackageEntry* entry) override
	{
		const char* name = entry->Name();
		if (name == nullptr || name[0] == '\0' || strchr(name, '/') != nullptr
			|| strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
			fail("an entry with an invalid name was handed out\n");
		fOpen.push_back(entry);
		return STATUS_OK;
	}

	status_t HandleEntryAttribute(YPackageEntry*, YPackageEntryAttribute*
		attribute) override
	{
		if (attribute->Name() == nullptr)
			fail("an attribute without a name\n");
		return STATUS_OK;
	}

	status_t HandleEntryDone(YPackageEntry* entry) override
	{
		// Finishing must mirror opening: with "a" and then "a/b" open, "b" has to end first. The
		// empty test comes first because back() on an empty vector is undefined.
		if (fOpen.empty() || fOpen.back() != entry)
			fail("entries are not finished innermost first\n");
		fOpen.pop_back();
		_Read(entry->Data());
		return STATUS_OK;
	}

	status_t HandlePackageAttribute(const YPackageInfoAttributeValue& value)
		override
	{
		if (value.attributeID == kPackageInfoAttributeUsers) {
			for (size_t i = 0; i < value.user.groupCount; i++)
				fSum += strlen(value.user.groups[i]);
		}
		return STATUS_OK;
	}

	void HandleErrorOccurred() override {}

	uint64_t fSum = 0;

private:
	void _Read(const YPackageData& data)
	{
		// fRead grows only after this test, so it stays within the limit and the subtraction
		// cannot wrap; adding a huge claimed size to fRead could. With 6 MiB already read, a 3 MiB
		// entry is skipped but a later 2 MiB one is still read.
		if (data.Size() > kMaxDataPerInput - fRead)
			return;
		fRead += data.Size();
		YPackageDataReaderFactory factory;
		YAbstractBufferedDataReader* reader;
		if (factory.CreatePackageDataReader(fHeapReader, data, reader)
				!= STATUS_OK)
			return;
		// The spare byte gives the oversized read below room to land.
		std::vector<uint8_t> buffer(data.Size() + 1);
		if (reader->ReadData(0, buffer.data(), data.Size()) == STATUS_OK) {
			for (uint64_t i = 0; i < data.Size(); i++)
				fSum += buffer[i];
		}
		// One byte beyond the data must be refused.
		if (reader->ReadData(0, buffer.data(), data.Size() + 1) == STATUS_OK)
			fail("a read past an entry's data succeeded\n");
		delete reader;
	}

	YAbstractBufferedDataReader* fHeapReader;
	std::vector<YPackageEntry*> fOpen;
	uint64_t fRead = 0;
};

}	// namespace


void
parse_and_read(YPrivate::PackageReaderImpl& reader)
{
	CheckingHandler handler(reader.HeapReader());
	reader.ParseContent(&handler);
	volatile uint64_t sink = handler.fSum;
	(void)sink;
}

}	// namespace fuzz
