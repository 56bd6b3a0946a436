// The file header and the sections: every refusal with its message and
// status, over files written field by field.
#include "qpkg_builder.h"
#include "qpkg_reading.h"

namespace {

using namespace test;
using namespace test::qpkg;

// A small valid package: one file with inline data, a name attribute.
Package
small_package(Compression compression = kNone)
{
	Package package;
	package.compression = compression;
	package.tocTree = attribute_list({entry("file", {
		inline_data_attribute("abc")})});
	package.attributeTree = attribute_list({
		string_attribute(kPackageName, "demo")});
	return package;
}

// A stream that cannot tell its size.
class SizelessStream : public YMemoryIO {
public:
	SizelessStream(const void* data, size_t size) : YMemoryIO(data, size) {}
	// Init takes this status to mean that the size is unknown and goes on without it. Another
	// error from GetSize, as in FailingSizeStream, ends Init instead.
	status_t GetSize(off_t*) override { return STATUS_OPERATION_NOT_SUPPORTED; }
};

class HeaderTest : public PackageTest {};

TEST_F(HeaderTest, ValidPackageParsesWithEveryCompression)
{
	// The contents must come out the same whether the heap is stored plainly or compressed with
	// either algorithm.
	for (Compression compression : {kNone, kZlib, kZstd}) {
		ReadResult result;
		Read(small_package(compression).Build(), result);
		EXPECT_EQ(result.initStatus, STATUS_OK) << result.errors.All();
		EXPECT_EQ(result.parseStatus, STATUS_OK) << result.errors.All();
		EXPECT_EQ(result.handler.entries["file"].data, "abc");
		ASSERT_EQ(result.handler.infos.size(), 1u);
		EXPECT_STREQ(result.handler.infos[0].value.string, "demo");
		EXPECT_TRUE(result.errors.messages.empty());
	}
}

// One header field to overwrite in an otherwise valid package, with the status and the exact
// output that Init must give for it.
struct HeaderCase {
	const char* name;
	Field field;
	uint64_t value;
	status_t status;
	std::string message;	// "" when nothing may be printed
};

TEST_F(HeaderTest, RefusesBrokenHeaderFields)
{
	// Built without compression, so both heap sizes in the header are equal. The last case relies
	// on this: lowering the uncompressed size by one is enough to make them disagree.
	std::string good = small_package().Build();
	uint64_t heapSize = get_field(good, kHeapSizeCompressed);
	uint64_t total = good.size();
	// The values sit right beside the valid ones where possible: 79 is one byte short of the
	// 80-byte header, and the total size is one too large. A heap as large as the whole file
	// overshoots it by the 80 bytes of the heap offset.
	const HeaderCase kCases[] = {
		{"magic", kMagic, 0x71706b68, STATUS_BAD_DATA,
			"Error: Invalid package file: Invalid magic\n"},
		{"version 1", kVersion, 1, STATUS_MISMATCHED_VALUES,
			"Error: Invalid/unsupported package file version (1)\n"},
		{"version 3", kVersion, 3, STATUS_MISMATCHED_VALUES,
			"Error: Invalid/unsupported package file version (3)\n"},
		{"header size 79", kHeaderSize, 79, STATUS_BAD_DATA,
			"Error: Invalid package file: Invalid header size (79)\n"},
		{"total size", kTotalSize, total + 1, STATUS_BAD_DATA,
			("Error: Invalid package file: Total size in header ("
				+ std::to_string(total + 1) + ") doesn't agree with total "
				"file size (" + std::to_string(total) + ")\n")},
		{"compression 3", kHeapCompression, 3, STATUS_BAD_DATA,
			"Error: Invalid heap compression\n"},
		{"heap larger than file", kHeapSizeCompressed, total, STATUS_BAD_DATA,
			("Error: Invalid package file: Heap size in header ("
				+ std::to_string(total) + ") doesn't agree with total file "
				"size (" + std::to_string(total) + ") and heap offset (80)\n")
				},
		{"heap sizes disagree (none)", kHeapSizeUncompressed, heapSize - 1,
			STATUS_BAD_DATA, ("Compressed and uncompressed heap sizes ("
				+ std::to_string(heapSize) + " vs. "
				+ std::to_string(heapSize - 1) + ") don't match for "
				"uncompressed heap.\n")},
	};
	for (const HeaderCase& testCase : kCases) {
		SCOPED_TRACE(testCase.name);
		const std::string& expected = testCase.message;
		// A new copy for each case, so that the damage of one case does not reach the next.
		std::string file = good;
		put_field(file, testCase.field, testCase.value);
		ReadResult result;
		Read(file, result);
		EXPECT_EQ(result.initStatus, testCase.status);
		// The whole output is compared, so a second message after the expected one would fail the
		// test too.
		EXPECT_EQ(result.errors.All(), expected);
	}
}

TEST_F(HeaderTest, VersionMismatchIsSilentWhenAsked)
{
	std::string file = small_package().Build();
	put_field(file, kVersion, 3);
	ReadResult result;
	// The flag silences only the message. The status stays the same as for version 3 in the table
	// above, so a caller can still tell a mismatch from a broken file.
	Read(file, result, false,
		YPackageKit::YQPKG::kDontPrintVersionMismatchMessage);
	EXPECT_EQ(result.initStatus, STATUS_MISMATCHED_VALUES);
	EXPECT_TRUE(result.errors.messages.empty());
}

TEST_F(HeaderTest, ShortFileIsRefusedBeforeReading)
{
	// One byte less than the header needs. The length is checked first, so the message speaks of
	// the length and not of a failed read.
	std::string file = small_package().Build().substr(0, 79);
	ReadResult result;
	Read(file, result);
	EXPECT_EQ(result.initStatus, STATUS_BAD_DATA);
	EXPECT_EQ(result.errors.All(),
		"Error: Invalid package file: Length shorter than header!\n");
}

TEST_F(HeaderTest, LargerHeaderMovesTheHeapAndIsIgnored)
{
	// The builder puts the heap behind a header of 96 bytes, so the reader has to take the heap's
	// start from the header size field and not from the 80 bytes it knows.
	Package package = small_package(kZstd);
	package.headerSize = 96;
	std::string file = package.Build();
	// Bytes 80 to 95 belong to the header but lie past the known fields. Filling them with junk
	// after the build shows that the reader neither interprets them nor takes them for heap data.
	memset(&file[80], 0xee, 16);
	ReadResult result;
	Read(file, result);
	EXPECT_EQ(result.initStatus, STATUS_OK) << result.errors.All();
	EXPECT_EQ(result.parseStatus, STATUS_OK) << result.errors.All();
	EXPECT_EQ(result.handler.entries["file"].data, "abc");
}

TEST_F(HeaderTest, AnyMinorVersionIsAccepted)
{
	// Unlike the version field, where 1 and 3 are refused, a different minor version does not stop
	// the reader.
	Package package = small_package();
	package.minorVersion = 7;
	ReadResult result;
	Read(package.Build(), result);
	EXPECT_EQ(result.initStatus, STATUS_OK);
	EXPECT_EQ(result.parseStatus, STATUS_OK);
}

TEST_F(HeaderTest, HeaderIsCopiedAsRead)
{
	std::string file = small_package(kZlib).Build();
	YMemoryIO stream((const void*)file.data(), file.size());
	RecordingErrorOutput errors;
	PackageReaderImpl reader(&errors);
	YPackageKit::YQPKG::qpkg_header header;
	// The optional last argument receives the header.
	ASSERT_EQ(reader.Init(&stream, false, 0, &header), STATUS_OK);
	// The raw bytes are compared, so the copy keeps the byte order of the file and its user has to
	// convert the fields.
	EXPECT_EQ(memcmp(&header, file.data(), 80), 0);
}

TEST_F(HeaderTest, UnknownFileSizeSkipsOnlyTheSizeChecks)
{
	std::string file = small_package().Build();
	// With a stream that knows its size, this total would be refused as in the table of broken
	// fields. Here there is no size to compare it with.
	put_field(file, kTotalSize, file.size() + 100);
	{
		SizelessStream stream(file.data(), file.size());
		RecordingErrorOutput errors;
		PackageReaderImpl reader(&errors);
		EXPECT_EQ(reader.Init(&stream, false, 0), STATUS_OK) << errors.All();
	}

	// Check 10 still runs: a heap that does not fit the total size.
	put_field(file, kHeapSizeCompressed, file.size() + 100);
	// The heap size now equals the total size in the header. Adding the heap offset of 80 goes
	// past that total, which can be seen from the header alone, without the size of the stream.
	SizelessStream stream(file.data(), file.size());
	RecordingErrorOutput errors;
	PackageReaderImpl reader(&errors);
	EXPECT_EQ(reader.Init(&stream, false, 0), STATUS_BAD_DATA);
	EXPECT_NE(errors.All().find("Heap size in header"), std::string::npos);
}

// A stream whose size query fails.
class FailingSizeStream : public YMemoryIO {
public:
	FailingSizeStream(const void* data, size_t size) : YMemoryIO(data, size) {}
	// An I/O error is not the same as an unsupported query: Init must pass it on and not carry on
	// with an unknown size.
	status_t GetSize(off_t*) override { return STATUS_IO_ERROR; }
};

TEST_F(HeaderTest, SizeQueryFailureIsReported)
{
	std::string file = small_package().Build();
	FailingSizeStream stream(file.data(), file.size());
	RecordingErrorOutput errors;
	PackageReaderImpl reader(&errors);
	EXPECT_EQ(reader.Init(&stream, false, 0), STATUS_IO_ERROR);
	// Exactly one message, of which only the start is compared, because the error text follows it.
	ASSERT_EQ(errors.messages.size(), 1u);
	EXPECT_EQ(errors.messages[0].find("Error: Failed to get size of package "
		"file: "), 0u);
}

// A stream whose reads fail.
class FailingReadStream : public YMemoryIO {
public:
	FailingReadStream(const void* data, size_t size) : YMemoryIO(data, size) {}
	// GetSize is inherited and works, so the size checks pass and reading the header is the first
	// step that can fail.
	ssize_t ReadAt(off_t, void*, size_t) override { return STATUS_IO_ERROR; }
};

TEST_F(HeaderTest, HeaderReadFailureIsReported)
{
	std::string file = small_package().Build();
	FailingReadStream stream(file.data(), file.size());
	RecordingErrorOutput errors;
	PackageReaderImpl reader(&errors);
	EXPECT_EQ(reader.Init(&stream, false, 0), STATUS_IO_ERROR);
	ASSERT_EQ(errors.messages.size(), 1u);
	// The start and the end of the call description are matched separately, which leaves what
	// stands between them open. The 80 is the size of the header that was asked for.
	EXPECT_EQ(errors.messages[0].find("_ReadBuffer("), 0u);
	EXPECT_NE(errors.messages[0].find(", 80) failed to read data: "),
		std::string::npos);
}

TEST_F(HeaderTest, TOCSanityLimit)
{
	// Only the header: a stream of unknown size lets it claim a heap it
	// does not hold, which is never read when the TOC is refused.
	Package package;
	std::string file = package.Build().substr(0, 80);
	// Room for the larger of the two TOC lengths plus the one attribute byte set below. Both
	// lengths therefore fit the heap, and the refusal can only come from the sanity limit, not
	// from the check of the available space.
	uint64_t heap = 0x4000001 + 1;
	// The total has to match offset 80 plus the heap, and the two heap sizes have to match each
	// other, or Init would stop at an earlier check.
	put_field(file, kTotalSize, 80 + heap);
	put_field(file, kHeapSizeCompressed, heap);
	put_field(file, kHeapSizeUncompressed, heap);
	put_field(file, kAttributesLength, 1);
	// The limit itself, 0x4000000 or 64 MiB, is still accepted; one byte more gives the 67108865
	// of the message.
	for (uint64_t length : {0x4000000ull, 0x4000001ull}) {
		put_field(file, kTOCLength, length);
		SizelessStream stream(file.data(), file.size());
		RecordingErrorOutput errors;
		PackageReaderImpl reader(&errors);
		status_t status = reader.Init(&stream, false, 0);
		if (length == 0x4000000) {
			EXPECT_EQ(status, STATUS_OK) << errors.All();
			continue;
		}
		EXPECT_EQ(status, STATUS_OPERATION_NOT_SUPPORTED);
		EXPECT_EQ(errors.All(), "Error: package file TOC section size is "
			"67108865 bytes. This is beyond the reader's sanity limit\n");
	}
}

TEST_F(HeaderTest, SectionSanityLimits)
{
	// The attributes section: 0x100000 passes, one more byte does not.
	Package package;
	package.attributeTree = std::string(0x100000, '\0');
	std::string file = package.Build();
	ReadResult passing;
	Read(file, passing, false);
	EXPECT_EQ(passing.initStatus, STATUS_OK) << passing.errors.All();

	package.attributeTree.resize(0x100001);
	ReadResult failing;
	// The package is built again instead of patched, so that the heap and total sizes grow along
	// with the section and only the limit of 0x100000 = 1048576 bytes is broken.
	Read(package.Build(), failing, false);
	EXPECT_EQ(failing.initStatus, STATUS_OPERATION_NOT_SUPPORTED);
	EXPECT_EQ(failing.errors.All(), "Error: package file package attributes "
		"section size is 1048577 bytes. This is beyond the reader's sanity "
		"limit\n");
}

TEST_F(HeaderTest, TOCMayFillTheHeapButNotMore)
{
	Package package = small_package();
	std::string file = package.Build();
	uint64_t heap = get_field(file, kHeapSizeUncompressed);
	uint64_t attributes = get_field(file, kAttributesLength);

	// The TOC and the attributes section share the heap, so the TOC may take at most what the
	// attributes leave over.
	put_field(file, kTOCLength, heap - attributes);
	ReadResult passing;
	Read(file, passing, false);
	EXPECT_EQ(passing.initStatus, STATUS_OK) << passing.errors.All();

	// One byte more would reach into the attributes section.
	put_field(file, kTOCLength, heap - attributes + 1);
	ReadResult failing;
	Read(file, failing, false);
	EXPECT_EQ(failing.initStatus, STATUS_BAD_DATA);
	EXPECT_EQ(failing.errors.All(), "Error: package file TOC section size is "
		+ std::to_string(heap - attributes + 1) + " bytes. This is greater "
		"than the available space\n");
}

// A claimed count and length of the TOC strings with the outcome of both stages. Where initStatus
// is a failure, parseStatus is only a filler and is not compared.
struct StringsCase {
	uint64_t count;
	uint64_t length;
	status_t initStatus;
	status_t parseStatus;
	const char* message;
};

// Init checks whether the numbers are possible, and parsing then walks the strings. The section is
// 6 bytes: 5 for the strings, 1 for the empty tree. Count 3 with length 5 finds the closing zero
// after two strings. Length 6 leaves one byte over, which is reported before a wrong count. Count
// 1 meets "b" where the closing zero should be. Length 4 cuts off the closing zero.
TEST_F(HeaderTest, StringsSubsectionDescriptions)
{
	// The TOC: strings "a" and "b" as 61 00 62 00 00, then the tree.
	const StringsCase kCases[] = {
		{2, 5, STATUS_OK, STATUS_OK, ""},
		{0, 2, STATUS_BAD_DATA, STATUS_OK, "Error: strings subsection "
			"description of package file TOC section is invalid (0 strings, "
			"length: 2, section length: 6)\n"},
		{1, 1, STATUS_BAD_DATA, STATUS_OK, "Error: strings subsection "
			"description of package file TOC section is invalid (1 strings, "
			"length: 1, section length: 6)\n"},
		{3, 5, STATUS_OK, STATUS_BAD_DATA, "Error: Invalid TOC strings "
			"section: Less strings (2) than specified in the header (3)\n"},
		{2, 6, STATUS_OK, STATUS_BAD_DATA,
			"Error: 1 excess bytes in TOC strings section\n"},
		{3, 6, STATUS_OK, STATUS_BAD_DATA,
			"Error: 1 excess bytes in TOC strings section\n"},
		{1, 5, STATUS_OK, STATUS_BAD_DATA, "Error: Invalid TOC strings "
			"section: More strings (1) than specified in the header (1)\n"},
		{2, 4, STATUS_OK, STATUS_BAD_DATA,
			"Error: Malformed TOC strings section\n"},
		// Wraps when multiplied by a pointer size: refused before any
		// allocation.
		{0x2000000000000001ull, 5, STATUS_BAD_DATA, STATUS_OK,
			"Error: strings subsection description of package file TOC "
			"section is invalid (2305843009213693953 strings, length: 5, "
			"section length: 6)\n"},
	};
	for (const StringsCase& testCase : kCases) {
		SCOPED_TRACE(std::to_string(testCase.count) + " strings, length "
			+ std::to_string(testCase.length));
		Package package;
		package.tocStrings = {"a", "b"};
		std::string file = package.Build();
		// Only the description in the header is changed after the build; the strings in the heap
		// stay as they were.
		put_field(file, kTOCStringsCount, testCase.count);
		put_field(file, kTOCStringsLength, testCase.length);
		ReadResult result;
		Read(file, result);
		EXPECT_EQ(result.initStatus, testCase.initStatus);
		if (result.initStatus == STATUS_OK) {
			EXPECT_EQ(result.parseStatus, testCase.parseStatus);
		}
		EXPECT_EQ(result.errors.All(), testCase.message);
	}
}

TEST_F(HeaderTest, ZeroCountSkipsOneByteUnread)
{
	// The byte 0x7f stands before an empty attribute list. Parsing succeeds only if that byte is
	// stepped over and is taken neither for a string nor for the start of the tree.
	Package package;
	package.tocTree = std::string("\x7f") + attribute_list({});
	std::string file = package.Build();
	// The count stays 0. A length of 1 is accepted with it, while the table above shows that a
	// length of 2 is refused.
	put_field(file, kTOCStringsLength, 1);
	ReadResult result;
	Read(file, result);
	EXPECT_EQ(result.initStatus, STATUS_OK) << result.errors.All();
	EXPECT_EQ(result.parseStatus, STATUS_OK) << result.errors.All();
}

}	// namespace
