// Runs the loader's package reader over bytes in memory and records what
// it reports: messages, content-handler calls, entries with their data.
#ifndef TEST_QPKG_READING_H
#define TEST_QPKG_READING_H

#include <gtest/gtest.h>

#include <stdarg.h>
#include <stdio.h>

#include <map>
#include <new>
#include <string>
#include <vector>

#include <boot/memory/heap.h>
#include <boot/stage2.h>
#include <support/status.h>

#include "heap/PackageFileHeapReader.h"
#include "heap/YPackageDataReaderFactory.h"
#include "io/YMemoryIO.h"
#include "qpkg/PackageReaderImpl.h"
#include "qpkg/YErrorOutput.h"
#include "qpkg/YPackageContentHandler.h"
#include "qpkg/YPackageEntry.h"
#include "qpkg/YPackageEntryAttribute.h"
#include "qpkg/YPackageInfoAttributeValue.h"

// The loader's allocation functions, declared directly with C linkage so that host test code can
// reach the loader heap beside its own.
extern "C" void* quelt_malloc(size_t size);
extern "C" void quelt_free(void* pointer);

namespace test {

// An object that loader code will delete must come from the loader heap.
template<typename T, typename... Args>
T*
loader_new(Args... args)
{
	// Nothing is constructed when the heap is exhausted; the caller gets null. The heap has to be
	// initialised first, as PackageTest::SetUp() does.
	void* memory = quelt_malloc(sizeof(T));
	return memory != nullptr ? new(memory) T(args...) : nullptr;
}

using YPackageKit::YPackageInfoAttributeValue;
using YPackageKit::YQPKG::YErrorOutput;
using YPackageKit::YQPKG::YPackageContentHandler;
using YPackageKit::YQPKG::YPackageData;
using YPackageKit::YQPKG::YPackageEntry;
using YPackageKit::YQPKG::YPackageEntryAttribute;
using YPackageKit::YQPKG::YPrivate::PackageReaderImpl;

// Keeps the messages in the order in which they were printed.
class RecordingErrorOutput : public YErrorOutput {
public:
	void PrintErrorVarArgs(const char* format, va_list args) override
	{
		char buffer[1024];
		// A message longer than 1023 characters is cut, as the buffer also has to hold the final
		// NUL.
		vsnprintf(buffer, sizeof(buffer), format, args);
		messages.push_back(buffer);
	}

	// Joins the pieces without a separator, since the text brings its own newlines. A test
	// therefore need not know over how many calls a message was printed.
	std::string All() const
	{
		std::string all;
		for (const std::string& message : messages)
			all += message;
		return all;
	}

	std::vector<std::string> messages;
};

// Filled in HandleEntryDone(); the initial values stand for whatever was not recorded.
struct RecordedEntry {
	uint32_t mode = 0;
	std::string data;			// the last readLimit bytes at most
	// The full size, which exceeds data.size() when readLimit cut the read short.
	uint64_t dataSize = 0;
	bool inlineData = false;
	std::string symlink;
	// Separates an empty link path from none at all.
	bool hasSymlink = false;
	int64_t mtime = 0;
	int64_t mtimeNanos = 0;
	int64_t atime = 0;
	int64_t crtime = 0;
	// Also STATUS_OK when no read was tried, because the handler had no reader.
	status_t readStatus = STATUS_OK;
};

// A copy of one delivered package-info value.
struct RecordedInfo {
	int32_t id;
	YPackageInfoAttributeValue value;
	// Filled only for user values, with the names copied into strings during the callback.
	std::vector<std::string> groups;
};

// Walks up through the parents and puts each name in front: "c" in "b" in "a" grows from "c" to
// "b/c" to "a/b/c", with no leading slash.
inline std::string
entry_path(const YPackageEntry* entry)
{
	std::string path = entry->Name();
	for (YPackageEntry* parent = entry->Parent(); parent != nullptr;
			parent = parent->Parent())
		path = std::string(parent->Name()) + "/" + path;
	return path;
}

inline std::string
text_or_null(const char* text)
{
	return text == nullptr ? "(null)" : text;
}

// Callbacks append a line to events, which preserves their order across kinds; entries and infos
// hold the details. Without a reader, entry data is not read, only its size noted.
class RecordingContentHandler : public YPackageContentHandler {
public:
	explicit RecordingContentHandler(PackageReaderImpl* reader = nullptr)
		: fReader(reader) {}

	status_t HandleEntry(YPackageEntry* entry) override
	{
		events.push_back("entry " + entry_path(entry));
		// Recorded first and answered second, so a refused entry still appears in events.
		return entryResult;
	}

	status_t HandleEntryAttribute(YPackageEntry* entry,
		YPackageEntryAttribute* attribute) override
	{
		// The line holds path, attribute name, type and data size, separated by spaces.
		events.push_back("attribute " + entry_path(entry) + " "
			+ attribute->Name() + " " + std::to_string(attribute->Type())
			+ " " + std::to_string(attribute->Data().Size()));
		return STATUS_OK;
	}

	status_t HandleEntryDone(YPackageEntry* entry) override
	{
		std::string path = entry_path(entry);
		events.push_back("done " + path);
		// Records are keyed by path, so an entry reported twice shares one record.
		RecordedEntry& recorded = entries[path];
		recorded.mode = entry->Mode();
		recorded.mtime = entry->ModifiedTime().seconds;
		recorded.mtimeNanos = entry->ModifiedTime().nanos;
		recorded.atime = entry->AccessTime().seconds;
		recorded.crtime = entry->CreationTime().seconds;
		recorded.inlineData = entry->Data().IsEncodedInline();
		if (entry->SymlinkPath() != nullptr) {
			recorded.hasSymlink = true;
			recorded.symlink = entry->SymlinkPath();
		}
		recorded.dataSize = entry->Data().Size();
		if (fReader != nullptr)
			recorded.readStatus = _ReadData(entry->Data(), recorded.data);
		return STATUS_OK;
	}

	status_t HandlePackageAttribute(const YPackageInfoAttributeValue& value)
		override
	{
		RecordedInfo info{value.attributeID, value, {}};
		// The user part of the value is read only when the id says that the value is a user.
		if (value.attributeID == YPackageKit::kPackageInfoAttributeUsers) {
			for (size_t i = 0; i < value.user.groupCount; i++)
				info.groups.push_back(value.user.groups[i]);
		}
		infos.push_back(info);
		events.push_back("info " + std::to_string(value.attributeID));
		return infoResult;
	}

	void HandleErrorOccurred() override { events.push_back("error"); }

	std::vector<std::string> events;
	std::map<std::string, RecordedEntry> entries;
	std::vector<RecordedInfo> infos;
	// These answers, and readLimit below, can be set by a test that makes its own handler.
	// PackageTest::Read() replaces the handler and with it any such setting.
	status_t entryResult = STATUS_OK;
	status_t infoResult = STATUS_OK;
	// Larger data is read only at its end.
	uint64_t readLimit = 1 << 26;

private:
	status_t _ReadData(const YPackageData& data, std::string& bytes)
	{
		YPackageKit::YQPKG::YPackageDataReaderFactory factory;
		YAbstractBufferedDataReader* reader;
		status_t status = factory.CreatePackageDataReader(
			fReader->HeapReader(), data, reader);
		// Leaves before the reader pointer is used, as it has no initial value of its own.
		if (status != STATUS_OK)
			return status;
		// With 100 bytes of data and a limit of 10, size is 10 and the read starts at offset 90.
		// Data within the limit is read whole, from offset 0.
		uint64_t size = data.Size() < readLimit ? data.Size() : readLimit;
		bytes.assign(size, '\0');
		status = reader->ReadData((off_t)(data.Size() - size), &bytes[0],
			size);
		// Made by the loader: its destructor frees it to the loader heap.
		delete reader;
		return status;
	}

	// Borrowed, may be null. Read() points it at a reader that lives only for that call, so no
	// entry callbacks may follow afterwards.
	PackageReaderImpl* fReader;
};

// What a read of a package file produced.
struct ReadResult {
	// parseStatus keeps STATUS_OK when parsing never ran, so initStatus has to be looked at first.
	status_t initStatus = STATUS_OK;
	status_t parseStatus = STATUS_OK;
	RecordingErrorOutput errors;
	RecordingContentHandler handler;
};

class PackageTest : public ::testing::Test {
protected:
	// Runs before each test, since reader objects and loader_new() depend on the loader heap.
	void SetUp() override { ASSERT_EQ(heap_init(&fArgs), STATUS_OK); }

	// Initialises a reader over the bytes and, when that works and
	// `parse` is set, parses the content.
	void Read(const std::string& file, ReadResult& result, bool parse = true,
		uint32_t flags = 0)
	{
		YMemoryIO stream((const void*)file.data(), file.size());
		PackageReaderImpl reader(&result.errors);
		// Drops recordings of an earlier read into the same result, whereas its error messages
		// stay and add up.
		result.handler = RecordingContentHandler(&reader);
		result.initStatus = reader.Init(&stream, false, flags);
		if (result.initStatus == STATUS_OK && parse)
			result.parseStatus = reader.ParseContent(&result.handler);
	}

	stage2_args fArgs = {};
};

}	// namespace test

#endif
