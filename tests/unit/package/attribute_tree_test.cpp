// The attribute trees of both sections: tags, value encodings, the TOC's
// entries and their attributes, the order of the content handler's calls,
// and every refusal of a malformed tree.
#include "qpkg_builder.h"
#include "qpkg_reading.h"

#include "qpkg/YLowLevelPackageContentHandler.h"

#include <algorithm>

namespace {

using namespace test;
using namespace test::qpkg;

// Fixture for tests that build a package in memory, parse it and compare the status, the error
// text and the recorded handler events. Init and the parse report separately: a package with a
// malformed tree still passes Init, and the refusal shows up in parseStatus.
class AttributeTreeTest : public PackageTest {
protected:
	// A package whose TOC is `toc`, read and parsed.
	void ReadTOC(const std::vector<Attribute>& toc, ReadResult& result,
		uint16_t minorVersion = 1, const std::string& data = "")
	{
		Package package;
		package.data = data;
		package.minorVersion = minorVersion;
		package.tocTree = attribute_list(toc);
		Read(package.Build(), result);
		// A failing ASSERT returns from this helper alone. The calling test carries on, and its
		// own checks then run on the failed result.
		ASSERT_EQ(result.initStatus, STATUS_OK) << result.errors.All();
	}
};

// A tag is its packed fields plus one, written as LEB128. Id 0 adds nothing, type 3 adds 3 * 0x80
// = 0x180 and the children flag adds 0x400, so with the extra 1 the tag is 0x581. The low seven
// bits go first: 0x01 with the continuation bit is 0x81, then 0x581 >> 7 = 0x0b.
TEST_F(AttributeTreeTest, TagLayout)
{
	// "dir:entry", string, inline, with children: 0x581 -> 81 0b.
	EXPECT_EQ(tag(kDirEntry, kTypeString, 0, true), "\x81\x0b");
	// The added 1 keeps a tag whose fields are all zero from being written as a zero byte.
	EXPECT_EQ(tag(0, 0, 0, false), std::string("\x01"));
}

TEST_F(AttributeTreeTest, TagOneFailsTheTypeCheck)
{
	ReadResult result;
	// Tag 1 unpacks to id 0 with type 0. Id 0 is known and has to be a string, so comparing the
	// type with the id refuses it before a value is read. The same type under an unknown id gets
	// further and fails with another message, see InvalidValueTypeOfAnUnknownID.
	ReadTOC({{std::string("\x01")}}, result);
	EXPECT_EQ(result.parseStatus, STATUS_BAD_DATA);
	EXPECT_EQ(result.errors.All(), "Error: Invalid TOC section: unexpected "
		"type 0 for attribute id 0 (expected 3)!\n");
	EXPECT_EQ(result.handler.events, std::vector<std::string>{"error"});
}

TEST_F(AttributeTreeTest, EntriesWithTheirAttributes)
{
	std::string data = "0123456789abcdef";
	ReadResult result;
	// The last argument of uint_attribute picks the stored width: 0 to 3 stand for 1, 2, 4 and 8
	// bytes. 0640 is 416 and no longer fits one byte, hence encoding 1; the file's mtime needs
	// eight bytes, hence 3. heap_data_attribute takes the size first and the offset second.
	ReadTOC({
		entry("dir", {
			uint_attribute(kFileType, 1, 0),
			entry("file", {
				uint_attribute(kFilePermissions, 0640, 1),
				heap_data_attribute(10, 3),
				uint_attribute(kFileMtime, 0x1234567800000001ull, 3),
				uint_attribute(kFileMtimeNanos, 999, 2),
				uint_attribute(kFileAtime, 7, 2),
				uint_attribute(kFileCrtime, 8, 2),
			}),
			entry("link", {
				uint_attribute(kFileType, 2, 0),
				string_attribute(kSymlinkPath, "../target"),
			}),
			// Stored after the children: still set before the entry is
			// done.
			uint_attribute(kFileMtime, 42, 2),
		}),
	}, result, 1, data);
	EXPECT_EQ(result.parseStatus, STATUS_OK) << result.errors.All();
	// An entry is announced before its children and reported done after them, so "dir" stays open
	// around both "file" and "link".
	const std::vector<std::string> kEvents = {
		"entry dir", "entry dir/file", "done dir/file", "entry dir/link",
		"done dir/link", "done dir"};
	EXPECT_EQ(result.handler.events, kEvents);

	RecordedEntry& directory = result.handler.entries["dir"];
	// No permissions are stored for the directory, so it gets the default of its type: 0x4000 for
	// a directory plus 0755 (0x1ed).
	EXPECT_EQ(directory.mode, 0x41edu);
	EXPECT_EQ(directory.mtime, 42);
	RecordedEntry& file = result.handler.entries["dir/file"];
	// The file has permissions but no type attribute. It counts as a regular file: 0x8000 plus
	// 0640 (0x1a0).
	EXPECT_EQ(file.mode, 0x81a0u);
	// Ten bytes from offset 3 of the heap data are "3456789abc".
	EXPECT_EQ(file.data, data.substr(3, 10));
	EXPECT_FALSE(file.inlineData);
	// Times keep their low 32 bits.
	EXPECT_EQ(file.mtime, 1);
	EXPECT_EQ(file.mtimeNanos, 999);
	EXPECT_EQ(file.atime, 7);
	EXPECT_EQ(file.crtime, 8);
	RecordedEntry& link = result.handler.entries["dir/link"];
	// A symlink defaults to 0777: 0xa000 plus 0x1ff.
	EXPECT_EQ(link.mode, 0xa1ffu);
	EXPECT_TRUE(link.hasSymlink);
	EXPECT_EQ(link.symlink, "../target");
}

// Attributes are applied in stored order, and a file type sets the complete mode, permissions
// included. The result therefore depends on which of the two comes first.
TEST_F(AttributeTreeTest, TypeRewritesTheWholeLowModeBits)
{
	ReadResult typeFirst;
	ReadTOC({entry("d", {uint_attribute(kFileType, 1, 0),
		uint_attribute(kFilePermissions, 0x1c0, 1)})}, typeFirst);
	// The type sets 0x41ed, then the permissions replace the low bits 0x1ed with 0x1c0 and leave
	// the directory bit alone.
	EXPECT_EQ(typeFirst.handler.entries["d"].mode, 0x41c0u);

	ReadResult permissionsFirst;
	ReadTOC({entry("d", {uint_attribute(kFilePermissions, 0x1c0, 1),
		uint_attribute(kFileType, 1, 0)})}, permissionsFirst);
	// The other way round, the type overwrites the 0x1c0 stored before it with the default 0x1ed.
	EXPECT_EQ(permissionsFirst.handler.entries["d"].mode, 0x41edu);

	ReadResult plain;
	ReadTOC({entry("f", {uint_attribute(kFileUser, 0, 0, false, kTypeUint)})},
		plain);
	// "file:user" is a string attribute: a uint is refused.
	EXPECT_EQ(plain.parseStatus, STATUS_BAD_DATA);

	ReadResult defaults;
	ReadTOC({entry("f", {string_attribute(kFileUser, "someone")})}, defaults);
	EXPECT_EQ(defaults.parseStatus, STATUS_OK);
	// With neither type nor permissions the entry is a regular file with 0644 (0x1a4).
	EXPECT_EQ(defaults.handler.entries["f"].mode, 0x81a4u);
}

TEST_F(AttributeTreeTest, InlineDataOfZeroToEightBytes)
{
	// Eight bytes is the longest inline data. Size 0 belongs to the range too: such an entry has
	// empty data but still counts as inline.
	for (size_t size = 0; size <= 8; size++) {
		SCOPED_TRACE(size);
		std::string bytes = std::string("ABCDEFGH").substr(0, size);
		ReadResult result;
		ReadTOC({entry("f", {inline_data_attribute(bytes)})}, result);
		EXPECT_EQ(result.parseStatus, STATUS_OK) << result.errors.All();
		EXPECT_TRUE(result.handler.entries["f"].inlineData);
		EXPECT_EQ(result.handler.entries["f"].data, bytes);
	}

	ReadResult tooLong;
	// Nine bytes is the first length past the limit.
	ReadTOC({entry("f", {inline_data_attribute("123456789")})}, tooLong);
	EXPECT_EQ(tooLong.parseStatus, STATUS_BAD_DATA);
	EXPECT_EQ(tooLong.errors.All(),
		"Error: Invalid TOC section: inline data too long\n");
}

TEST_F(AttributeTreeTest, StringTableReferences)
{
	// The two entries refer to the strings in reverse order, index 1 before index 0, so a reader
	// that ignored the index and took the strings in sequence would attach "x" and "y" to the
	// wrong names.
	Package package;
	package.tocStrings = {"first", "second"};
	package.tocTree = attribute_list({
		table_string_attribute(kDirEntry, 1, true).Children({
			inline_data_attribute("x")}),
		table_string_attribute(kDirEntry, 0, true).Children({
			inline_data_attribute("y")}),
	});
	ReadResult result;
	Read(package.Build(), result);
	EXPECT_EQ(result.parseStatus, STATUS_OK) << result.errors.All();
	EXPECT_EQ(result.handler.entries["second"].data, "x");
	EXPECT_EQ(result.handler.entries["first"].data, "y");

	package.tocTree = attribute_list({
		table_string_attribute(kDirEntry, 2, true).Children({})});
	ReadResult outOfBounds;
	// The package keeps its two strings from above, which makes 0 and 1 the valid references and 2
	// the first one past the end.
	Read(package.Build(), outOfBounds);
	EXPECT_EQ(outOfBounds.parseStatus, STATUS_BAD_DATA);
	EXPECT_EQ(outOfBounds.errors.All(), "Error: Invalid TOC section: string "
		"reference (2) out of bounds (2)\n");
}

struct TreeCase {
	const char* name;
	// Left empty in the cases that use rawTree.
	std::vector<Attribute> toc;		// as a terminated list
	status_t status;
	std::string message;
	// Needed for trees that break off in the middle: attribute_list() would complete the list, and
	// the read past the end would not happen.
	std::string rawTree = "";		// instead, when set: the bytes as they are
};

TEST_F(AttributeTreeTest, RefusesMalformedTrees)
{
	std::string data(100, 'd');
	// Each message names the check that has to catch the case. In "integer cut short" the tag
	// announces an eight-byte integer and three bytes follow, so the read of 8 fails. In "LEB128
	// beyond 64 bits" the tenth byte is shifted by 63, so its value 2 stands for 2^64, one bit too
	// high.
	const TreeCase kCases[] = {
		{"type 5", {{tag(kFileType, 5, 0, false)}}, STATUS_BAD_DATA,
			"Error: Invalid TOC section: attribute type 5 not supported!\n"},
		{"unknown id, minor 1", {uint_attribute(60, 1, 0)}, STATUS_BAD_DATA,
			"Error: Invalid TOC section: attribute id 60 not supported!\n"},
		{"integer cut short", {}, STATUS_BAD_DATA,
			"_ReadSectionBuffer(8): read beyond TOC end\n",
			tag(kDirEntry, kTypeString, 0, true) + "f" + std::string(1, '\0')
				+ tag(kFileType, kTypeUint, 3, false) + "abc"},
		{"string encoding 2", {{tag(kDirEntry, kTypeString, 2, true)}},
			STATUS_BAD_DATA,
			"Error: Invalid TOC section: invalid string encoding (2)\n"},
		{"raw encoding 2", {entry("f", {{tag(kData, kTypeRaw, 2, false)
			+ leb128(1)}})}, STATUS_BAD_DATA,
			"Error: Invalid TOC section: invalid raw encoding (2)\n"},
		{"data beyond the heap", {entry("f", {heap_data_attribute(200, 0)})},
			STATUS_BAD_DATA, "Error: Invalid TOC section: invalid data "
			"reference\n"},
		{"data offset beyond the heap", {entry("f", {
			heap_data_attribute(1, 1ull << 40)})}, STATUS_BAD_DATA,
			"Error: Invalid TOC section: invalid data reference\n"},
		{"empty name", {entry("", {})}, STATUS_BAD_DATA,
			"Error: Invalid package: Invalid entry name: \"\"\n"},
		{"dot", {entry(".", {})}, STATUS_BAD_DATA,
			"Error: Invalid package: Invalid entry name: \".\"\n"},
		{"dot dot", {entry("d", {uint_attribute(kFileType, 1, 0),
			entry("..", {})})}, STATUS_BAD_DATA,
			"Error: Invalid package: Invalid entry name: \"..\"\n"},
		{"slash", {entry("a/b", {})}, STATUS_BAD_DATA,
			"Error: Invalid package: Invalid entry name: \"a/b\"\n"},
		{"file type 3", {entry("f", {uint_attribute(kFileType, 3, 0)})},
			STATUS_BAD_DATA,
			"Error: Invalid file type for package entry (3)\n"},
		{"unterminated string", {}, STATUS_BAD_DATA,
			"_ReadString(): string extends beyond TOC end\n",
			tag(kDirEntry, kTypeString, 0, true) + "abc"},
		{"inline data cut short", {}, STATUS_BAD_DATA,
			"_GetTOCBuffer(5): read beyond TOC end\n",
			tag(kDirEntry, kTypeString, 0, true) + "f" + std::string(1, '\0')
				+ tag(kData, kTypeRaw, 0, false) + leb128(5) + "ab"},
		{"open child list", {}, STATUS_BAD_DATA,
			"_ReadSectionBuffer(1): read beyond TOC end\n",
			tag(kDirEntry, kTypeString, 0, true) + "f" + std::string(1, '\0')},
		// An eleven-byte number, and a tenth byte with bits past 64.
		{"LEB128 of eleven bytes", {{std::string(10, '\x80') + "\x01"}},
			STATUS_BAD_DATA, "Error: Invalid TOC section: unsigned LEB128 "
			"number exceeds 64 bits\n"},
		{"LEB128 beyond 64 bits", {{std::string(9, '\x80') + "\x02"}},
			STATUS_BAD_DATA, "Error: Invalid TOC section: unsigned LEB128 "
			"number exceeds 64 bits\n"},
	};
	for (const TreeCase& testCase : kCases) {
		SCOPED_TRACE(testCase.name);
		Package package;
		package.data = data;
		package.tocTree = testCase.rawTree.empty()
			? attribute_list(testCase.toc) : testCase.rawTree;
		ReadResult result;
		Read(package.Build(), result);
		// The damage lies inside the tree, so Init has to succeed; otherwise the case would not
		// reach the parser at all.
		ASSERT_EQ(result.initStatus, STATUS_OK) << result.errors.All();
		EXPECT_EQ(result.parseStatus, testCase.status);
		EXPECT_EQ(result.errors.All(), testCase.message);
		ASSERT_FALSE(result.handler.events.empty());
		// The handler must hear of the failure once, even when the error passes up through several
		// nested levels.
		EXPECT_EQ(std::count(result.handler.events.begin(),
			result.handler.events.end(), "error"), 1);
	}
}

TEST_F(AttributeTreeTest, TenByteLEB128WithTheTopBitIsAccepted)
{
	// 2^63 as a "file:mtime"-free number: the size of inline data is
	// checked after it is read, so the top bit reaches the check.
	ReadResult result;
	// Nine bytes of 0x80 carry no value bits, and the tenth, 0x01, is shifted by 63 and gives
	// 2^63. The message proves that the number was decoded and then failed the size limit; with
	// 0x02 as the last byte the decoder itself refuses it.
	ReadTOC({entry("f", {{tag(kData, kTypeRaw, 0, false)
		+ std::string(9, '\x80') + "\x01"}})}, result);
	EXPECT_EQ(result.parseStatus, STATUS_BAD_DATA);
	EXPECT_EQ(result.errors.All(),
		"Error: Invalid TOC section: inline data too long\n");
}

TEST_F(AttributeTreeTest, TopLevelEntryWithoutChildrenIsSkipped)
{
	ReadResult result;
	// string_attribute() without its children flag makes a bare "dir:entry", unlike entry(). The
	// parse succeeds but the name does not reach the handler.
	ReadTOC({string_attribute(kDirEntry, "lonely")}, result);
	EXPECT_EQ(result.parseStatus, STATUS_OK);
	EXPECT_TRUE(result.handler.entries.empty());
	// No entry events; the root handler delivers nothing either.
	for (const std::string& event : result.handler.events)
		EXPECT_NE(event.find("entry"), 0u) << event;
}

TEST_F(AttributeTreeTest, ExcessByteAfterTheTree)
{
	Package package;
	package.tocTree = attribute_list({}) + "x";
	ReadResult result;
	// The byte sits behind a complete, empty list. The parser has nothing left to do there, but it
	// must compare the end of the tree with the end of the section.
	Read(package.Build(), result);
	EXPECT_EQ(result.parseStatus, STATUS_BAD_DATA);
	EXPECT_EQ(result.errors.All(), "Error: 1 excess byte(s) in TOC section\n");

	package.tocTree = attribute_list({});
	package.attributeTree = attribute_list({}) + "yy";
	ReadResult attributes;
	// The TOC is valid again by now, so the error can come from the package attributes section
	// alone.
	Read(package.Build(), attributes);
	EXPECT_EQ(attributes.parseStatus, STATUS_BAD_DATA);
	EXPECT_EQ(attributes.errors.All(),
		"Error: 2 excess byte(s) in package attributes section\n");
}

TEST_F(AttributeTreeTest, NewerMinorVersionSkipsUnknownAttributes)
{
	ReadResult result;
	// The subtree of the unknown id 60 is skipped with it, known ids included: file type 99 would
	// be refused if it were applied to "f". The inline data behind it shows that the parser still
	// consumed the skipped bytes and found the next attribute.
	ReadTOC({entry("f", {
		uint_attribute(60, 5, 0, true).Children({
			string_attribute(61, "ignored"),
			uint_attribute(kFileType, 99, 0)}),
		inline_data_attribute("ok"),
	})}, result, 2);
	EXPECT_EQ(result.parseStatus, STATUS_OK) << result.errors.All();
	EXPECT_EQ(result.handler.entries["f"].data, "ok");
}

TEST_F(AttributeTreeTest, InvalidValueTypeOfAnUnknownID)
{
	// A newer minor version lets an unknown id through the id checks; its
	// type 0 is still refused when the value is read.
	ReadResult result;
	ReadTOC({entry("f", {{tag(60, 0, 0, false)}})}, result, 2);
	EXPECT_EQ(result.parseStatus, STATUS_BAD_DATA);
	EXPECT_EQ(result.errors.All(),
		"Error: Invalid TOC section: invalid value type: 0\n");
}

TEST_F(AttributeTreeTest, FileAttributesOfEntries)
{
	ReadResult result;
	// The recorded event gives path, name, type and data size. An attribute without children is
	// still reported, with type 0 and size 0; the other has 0x4d494d53 = 1296649555 as its type
	// and the four bytes of "mime".
	ReadTOC({entry("f", {
		string_attribute(kFileAttribute, "plain"),
		string_attribute(kFileAttribute, "typed", true).Children({
			uint_attribute(kFileAttributeType, 0x4d494d53, 2),
			inline_data_attribute("mime"),
		}),
	})}, result);
	EXPECT_EQ(result.parseStatus, STATUS_OK) << result.errors.All();
	const std::vector<std::string> kEvents = {"entry f",
		"attribute f plain 0 0", "attribute f typed 1296649555 4", "done f"};
	EXPECT_EQ(result.handler.events, kEvents);
}

TEST_F(AttributeTreeTest, HandlerErrorEndsTheParse)
{
	Package package;
	package.tocTree = attribute_list({
		entry("a", {inline_data_attribute("1")}),
		entry("b", {inline_data_attribute("2")})});
	std::string file = package.Build();
	YMemoryIO stream((const void*)file.data(), file.size());
	RecordingErrorOutput errors;
	PackageReaderImpl reader(&errors);
	// The test drives the reader by hand because the handler has to be set up before the parse
	// starts.
	ASSERT_EQ(reader.Init(&stream, false, 0), STATUS_OK);
	RecordingContentHandler handler;
	handler.entryResult = STATUS_NOT_ALLOWED;
	// The handler's own status must come back unchanged, not turned into STATUS_BAD_DATA.
	EXPECT_EQ(reader.ParseContent(&handler), STATUS_NOT_ALLOWED);
	// The refused entry "a" still gets its "done" call, so a handler can release what it set up
	// for it. Entry "b" is not announced any more.
	const std::vector<std::string> kEvents = {"entry a", "done a", "error"};
	EXPECT_EQ(handler.events, kEvents);
}

TEST_F(AttributeTreeTest, OpenEntriesAreFinishedAfterAnError)
{
	ReadResult result;
	ReadTOC({entry("d", {uint_attribute(kFileType, 1, 0),
		entry("e", {uint_attribute(kFileType, 1, 0),
			entry("f", {uint_attribute(kFileType, 7, 0)})})})}, result);
	EXPECT_EQ(result.parseStatus, STATUS_BAD_DATA);
	// An entry is not announced as soon as its name is read: "d" and "d/e" are announced by the
	// time their child entries are read, while "f" is still pending when its type 7 fails. It is
	// announced after the error and finished at once, then its parents are finished from the
	// inside out, so "entry" and "done" calls stay paired.
	const std::vector<std::string> kEvents = {"entry d", "entry d/e", "error",
		"entry d/e/f", "done d/e/f", "done d/e", "done d"};
	EXPECT_EQ(result.handler.events, kEvents);
}

// Records the low-level calls as "id:parent->token".
class LowLevelRecorder
	: public YPackageKit::YQPKG::YLowLevelPackageContentHandler {
public:
	status_t HandleSectionStart(YPackageKit::YQPKG::YQPKGPackageSectionID id,
		bool& _handle) override
	{
		events.push_back("start " + std::to_string(id));
		// Clearing _handle makes the reader pass over the section without parsing it.
		_handle = id != skip;
		return STATUS_OK;
	}

	status_t HandleSectionEnd(YPackageKit::YQPKG::YQPKGPackageSectionID id)
		override
	{
		events.push_back("end " + std::to_string(id));
		return STATUS_OK;
	}

	status_t HandleAttribute(uint8 id,
		const YPackageKit::YQPKG::YPackageAttributeValue& value,
		void* parentToken, void*& _token) override
	{
		// Tokens are running numbers cast to pointers. They start at 1, so a parent of 0 means a
		// top-level attribute.
		_token = (void*)(uintptr_t)++fNext;
		// The value is appended for type 3, a string, because value.string is meaningful for that
		// type alone.
		events.push_back("attribute " + text_or_null(AttributeNameForID(id))
			+ " " + std::to_string((uintptr_t)parentToken) + "->"
			+ std::to_string((uintptr_t)_token)
			+ (value.type == 3 ? std::string(" ") + value.string : ""));
		return STATUS_OK;
	}

	status_t HandleAttributeDone(uint8 id,
		const YPackageKit::YQPKG::YPackageAttributeValue&, void*,
		void* token) override
	{
		events.push_back("done " + std::to_string(id) + " "
			+ std::to_string((uintptr_t)token));
		return STATUS_OK;
	}

	void HandleErrorOccurred() override { events.push_back("error"); }

	std::vector<std::string> events;
	// The default 0 matches neither of the section ids 2 and 3, so both are parsed.
	int skip = 0;

private:
	// Not reset between sections, which keeps the tokens unique over a whole parse.
	uintptr_t fNext = 0;
};

TEST_F(AttributeTreeTest, LowLevelParse)
{
	Package package;
	package.tocTree = attribute_list({entry("f", {
		inline_data_attribute("z")})});
	package.attributeTree = attribute_list({
		string_attribute(kPackageName, "p")});
	std::string file = package.Build();
	YMemoryIO stream((const void*)file.data(), file.size());
	RecordingErrorOutput errors;
	PackageReaderImpl reader(&errors);
	ASSERT_EQ(reader.Init(&stream, false, 0), STATUS_OK);
	LowLevelRecorder recorder;
	ASSERT_EQ(reader.ParseContent(&recorder), STATUS_OK) << errors.All();
	// The package attributes (section 3) come before the TOC (section 2). Token 1 goes to the
	// package name, 2 to the entry and 3 to its data, whose parent is therefore 2. "done" carries
	// the same token back, the child's before the parent's.
	const std::vector<std::string> kEvents = {
		"start 3", "attribute package:name 0->1 p", "done 15 1", "end 3",
		"start 2", "attribute dir:entry 0->2 f", "attribute data 2->3",
		"done 13 3", "done 0 2", "end 2"};
	EXPECT_EQ(recorder.events, kEvents);

	EXPECT_EQ(LowLevelRecorder::AttributeNameForID(55),
		std::string("package:pre-uninstall-script"));
	// 55 is the last id with a name; past it the lookup returns null instead of reading on.
	EXPECT_EQ(LowLevelRecorder::AttributeNameForID(56), nullptr);
}

TEST_F(AttributeTreeTest, LowLevelSectionCanBeSkipped)
{
	Package package;
	package.tocTree = attribute_list({entry("f", {})});
	package.attributeTree = "garbage that is never parsed";
	std::string file = package.Build();
	YMemoryIO stream((const void*)file.data(), file.size());
	RecordingErrorOutput errors;
	PackageReaderImpl reader(&errors);
	ASSERT_EQ(reader.Init(&stream, false, 0), STATUS_OK);
	LowLevelRecorder recorder;
	recorder.skip = 3;
	// Success shows that neither Init nor the parse looks at the skipped section's content.
	ASSERT_EQ(reader.ParseContent(&recorder), STATUS_OK) << errors.All();
	EXPECT_EQ(recorder.events.front(), "start 3");
	// A skipped section gets no "end" call, so the next section's start follows directly.
	EXPECT_EQ(recorder.events[1], "start 2");
}

}	// namespace
