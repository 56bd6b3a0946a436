// The settings parser: texts and the trees they give, lookups, booleans,
// the conversion back to text, and where settings are found.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include <boot/settings/driver_settings.h>
#include <boot/memory/heap.h>
#include <boot/kernel_args.h>
#include <boot/stage2.h>
#include <boot/vfs/vfs.h>
#include <host_vfs.h>
#include <support/status.h>

#include "helpers/memory_volume.h"

namespace {

// One line per tree: name[values]{children}, parameters separated by ";".
std::string
describe(const driver_parameter* parameters, int32 count)
{
	// The result is copied into a string, so it outlives the tree. Values are joined without
	// escaping, which means one value "b,c" and the two values b and c would both read "a[b,c]".
	std::string text;
	for (int32 i = 0; i < count; i++) {
		const driver_parameter& parameter = parameters[i];
		if (i > 0)
			text += ";";
		text += parameter.name;
		// The count decides whether brackets appear, not the text: one empty value gives "a[]", no
		// value at all gives plain "a".
		if (parameter.value_count > 0) {
			text += "[";
			for (int32 j = 0; j < parameter.value_count; j++) {
				if (j > 0)
					text += ",";
				text += parameter.values[j];
			}
			text += "]";
		}
		// A block without children leaves no trace, so "a { } b" is described as "a;b".
		if (parameter.child_count > 0) {
			text += "{" + describe(parameter.children, parameter.child_count)
				+ "}";
		}
	}
	return text;
}


std::string
describe(void* handle)
{
	// A refused text must stay distinct from an empty tree, which is described as "".
	if (handle == nullptr)
		return "null";
	const driver_settings* settings = get_driver_settings(handle);
	return describe(settings->parameters, settings->parameter_count);
}


std::string
parse(const std::string& text)
{
	// The description is built before the unload because it reads names and values out of the tree
	// behind the handle. A refused text passes a null handle on to the unload, which answers
	// STATUS_BAD_VALUE and is ignored here.
	void* handle = parse_driver_settings_string(text.c_str());
	std::string result = describe(handle);
	unload_driver_settings(handle);
	return result;
}


// Puts one leaf inside the given number of blocks: nested(2) is "p0 { p1 { leaf } }". The space
// before each brace matters, as a brace glued to a word would become part of it.
std::string
nested(int depth)
{
	std::string text;
	for (int i = 0; i < depth; i++)
		text += "p" + std::to_string(i) + " { ";
	text += "leaf";
	for (int i = 0; i < depth; i++)
		text += " }";
	return text;
}


// Sets up the heap again before each test. The assertion is fatal, so a test body does not run
// when the heap could not be set up.
class DriverSettingsTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_EQ(heap_init(&fArgs), STATUS_OK);
	}

	stage2_args fArgs = {};
};


// The expected tree is written in the form describe() gives, with "null" for a text the parser
// must refuse.
struct ParseCase {
	const char* text;
	const char* tree;
};

// Several rows differ only in where a special character stands. An equals sign separates only
// between the name and the first value, so "a=b=c" has the single value "b=c". A closing brace or
// a # inside a word is ordinary text: "a b}" has the value "b}", and in "a {b 1}" the value is
// "1}", so the block never closes and the text is refused. Unbalanced braces, open quotes and a
// backslash at the very end refuse the whole text, not just one parameter.
const ParseCase kParseCases[] = {
	{ "a b c", "a[b,c]" },
	{ "a=b=c", "a[b=c]" },
	{ "a 1; b 2", "a[1];b[2]" },
	{ "a 1\n2", "a[1];2" },
	{ "mode 1024 768 32", "mode[1024,768,32]" },
	{ "a { b 1 }", "a{b[1]}" },
	{ "a {b 1}", "null" },
	{ "a \"x\\\\\\\"y\"", "a[x\\\"y]" },
	{ "a \"say \\\"hi\\\"\"", "a[say \"hi\"]" },
	{ "a { b } }", "null" },
	{ "a { b", "null" },
	{ "}", "null" },
	{ "a = b", "a[b]" },
	{ "a= b", "a[b]" },
	{ "a =b", "a[b]" },
	{ "a==b", "a[b]" },
	{ "a b=c", "a[b=c]" },
	{ "a b =c", "a[b,=c]" },
	{ "# comment\na 1 # trailing\nb", "a[1];b" },
	{ "a # to the end", "a" },
	{ "# only a comment", "" },
	{ "", "" },
	{ "\n\n  \t\n", "" },
	{ "a 'x y' \"z\"", "a[x y,z]" },
	{ "a x\\ y", "a[x y]" },
	{ "a\n{\n\tb 1\n}", "a{b[1]}" },
	{ "a 1 { b }", "a[1]{b}" },
	{ "a { } b", "a;b" },
	{ "a;b;c", "a;b;c" },
	{ "a 1 \r\nb 2\r\n", "a[1];b[2]" },
	{ "a b}", "a[b}]" },
	{ "a }", "null" },
	{ "a \"open", "null" },
	{ "a \"x\\", "null" },
	{ "a x\\", "null" },
	{ "a \"\"", "a[]" },
	{ "a { b { c 1; d } e 2 }", "a{b{c[1];d};e[2]}" },
	{ "ab#c d#e", "ab#c[d#e]" },
};


TEST_F(DriverSettingsTest, TextsGiveTheirTrees)
{
	for (const ParseCase& testCase : kParseCases) {
		EXPECT_EQ(parse(testCase.text), testCase.tree)
			<< "text: " << testCase.text;
	}
}


TEST_F(DriverSettingsTest, EightNestedBlocksAreTheLimit)
{
	// Eight blocks put the leaf at the ninth level, and that must still parse. One more block
	// refuses the whole text.
	EXPECT_NE(parse(nested(8)), "null");
	EXPECT_EQ(parse(nested(9)), "null");
}


TEST_F(DriverSettingsTest, LongListsKeepEveryEntryInOrder)
{
	// Counts across several powers of two, for parameters, values and
	// children alike.
	std::string text;
	// The three counts end just past a power of two: 1100 is above 1024, 700 above 512 and 130
	// above 128. An entry lost or moved while a list grows would show up in the loops below.
	for (int i = 0; i < 1100; i++)
		text += "p" + std::to_string(i) + ";";
	text += "many";
	for (int i = 0; i < 700; i++)
		text += " v" + std::to_string(i);
	text += " {";
	for (int i = 0; i < 130; i++)
		text += " c" + std::to_string(i) + ";";
	text += " }";

	void* handle = parse_driver_settings_string(text.c_str());
	ASSERT_NE(handle, nullptr);
	const driver_settings* settings = get_driver_settings(handle);
	// The 1100 short parameters and "many" make 1101. This check is fatal because the loops below
	// index up to that count.
	ASSERT_EQ(settings->parameter_count, 1101);
	for (int i = 0; i < 1100; i++) {
		EXPECT_EQ(settings->parameters[i].name, "p" + std::to_string(i));
		EXPECT_EQ(settings->parameters[i].value_count, 0);
	}
	const driver_parameter& many = settings->parameters[1100];
	ASSERT_EQ(many.value_count, 700);
	for (int i = 0; i < 700; i++)
		EXPECT_EQ(many.values[i], "v" + std::to_string(i));
	ASSERT_EQ(many.child_count, 130);
	for (int i = 0; i < 130; i++)
		EXPECT_EQ(many.children[i].name, "c" + std::to_string(i));
	// p1099 exists but has no value, so the lookup gives the last argument, not the one for
	// unknown names.
	EXPECT_STREQ(get_driver_parameter(handle, "p1099", "u", "n"), "n");
	EXPECT_EQ(unload_driver_settings(handle), STATUS_OK);
}


TEST_F(DriverSettingsTest, NullTextGivesAnEmptyHandle)
{
	void* handle = parse_driver_settings_string(nullptr);
	ASSERT_NE(handle, nullptr);
	// No text counts as no settings, not as an error: the handle is real, must be unloaded, and
	// each lookup in it falls back to the unknown value.
	EXPECT_EQ(get_driver_settings(handle)->parameter_count, 0);
	EXPECT_STREQ(get_driver_parameter(handle, "a", "unknown", "none"),
		"unknown");
	EXPECT_EQ(unload_driver_settings(handle), STATUS_OK);
}


TEST_F(DriverSettingsTest, InvalidHandlesAreRefused)
{
	// Only the first word is set, the other seven are zero. The calls must recognise that this
	// memory did not come from the parser.
	uint32 notAHandle[8] = { 0x12345678 };
	EXPECT_EQ(unload_driver_settings(nullptr), STATUS_BAD_VALUE);
	EXPECT_EQ(delete_driver_settings(notAHandle), STATUS_BAD_VALUE);
	EXPECT_EQ(get_driver_settings(nullptr), nullptr);
	EXPECT_EQ(get_driver_settings(notAHandle), nullptr);
	// Lookups have no status to return, so a bad handle acts like a missing name. The two defaults
	// differ, here and in the next line, to show which one was taken.
	EXPECT_STREQ(get_driver_parameter(notAHandle, "a", "u", "n"), "u");
	EXPECT_TRUE(get_driver_boolean_parameter(notAHandle, "a", true, false));
}


TEST_F(DriverSettingsTest, LookupsSeeTheLastTopLevelOccurrence)
{
	// "speed" occurs twice at the top level and once in a block; the expected "2" is the later
	// top-level one. "flag" has no value and "missing" no entry, which select different defaults.
	// Names are case sensitive, so "case" does not find "Case".
	void* handle = parse_driver_settings_string(
		"speed 1\nflag\nblock { speed 3 }\nspeed 2\nCase x");
	ASSERT_NE(handle, nullptr);
	EXPECT_STREQ(get_driver_parameter(handle, "speed", "u", "n"), "2");
	EXPECT_STREQ(get_driver_parameter(handle, "flag", "u", "n"), "n");
	EXPECT_STREQ(get_driver_parameter(handle, "missing", "u", "n"), "u");
	EXPECT_STREQ(get_driver_parameter(handle, "case", "u", "n"), "u");
	EXPECT_STREQ(get_driver_parameter(handle, "Case", "u", "n"), "x");
	unload_driver_settings(handle);
}


TEST_F(DriverSettingsTest, BooleansReadTheFirstValue)
{
	void* handle = parse_driver_settings_string(
		"a ENABLED\nb maybe\nc\nd 0 1\ne 1\nf Off\ng 01\nh YES no\n"
		"i disable\nj On");
	ASSERT_NE(handle, nullptr);
	// The defaults are chosen so that the source of each result is visible. "a" expects true while
	// both defaults are false, so only its text can give that. "b" and "g" hold words that are not
	// booleans and follow unknownValue, while "c" has no value and follows noArgValue.
	struct {
		const char* name;
		bool unknownValue;
		bool noArgValue;
		bool expected;
	} cases[] = {
		{ "a", false, false, true },
		{ "b", false, true, false },
		{ "b", true, false, true },
		{ "c", false, true, true },
		{ "c", true, false, false },
		{ "d", true, true, false },
		{ "e", false, false, true },
		{ "f", true, true, false },
		{ "g", false, false, false },
		{ "g", true, true, true },
		{ "h", false, false, true },
		{ "i", true, true, false },
		{ "j", false, false, true },
		{ "missing", true, false, true },
		{ "missing", false, true, false },
	};
	for (const auto& testCase : cases) {
		EXPECT_EQ(get_driver_boolean_parameter(handle, testCase.name,
				testCase.unknownValue, testCase.noArgValue),
			testCase.expected) << testCase.name;
	}
	unload_driver_settings(handle);
}


// Converts in two calls: the first has no buffer and only learns the size, the second fills a
// string of exactly that size.
std::string
to_text(void* handle, bool flat)
{
	size_t size = 0;
	EXPECT_EQ(get_driver_settings_string(handle, nullptr, &size, flat),
		STATUS_BUFFER_OVERFLOW);
	std::string text(size, '\0');
	EXPECT_EQ(get_driver_settings_string(handle, &text[0], &size, flat),
		STATUS_OK);
	EXPECT_EQ(size, text.size());
	// The reported size counts the terminator. Without this cut the string would end in a null
	// character and compare unequal to the plain literals in the tests.
	text.resize(strlen(text.c_str()));
	return text;
}


TEST_F(DriverSettingsTest, TreesWrittenAsTextParseToTheSameTree)
{
	// The table below keeps a pointer into this string, so it has to live as long as the table.
	const std::string deep = nested(8);
	// Many of these names and values hold characters the parser treats specially, such as =, #,
	// braces, semicolons, quotes and newlines. If the writer left them bare, they would parse to a
	// different tree.
	const char* texts[] = {
		"a b c", "a=b=c", "a { b { c 1; d } e 2 } f", "mode 1024 768 32",
		"a \"x y\" 'q\"uote' back\\\\slash", "\"=name\" \"=v\" =w",
		"a \"\" \"#x\" \"{\" \"}\" \"semi;colon\"", deep.c_str(),
		"x 1 { y { z \"multi\nline\" } }",
	};
	for (const char* text : texts) {
		void* handle = parse_driver_settings_string(text);
		ASSERT_NE(handle, nullptr) << text;
		for (bool flat : { false, true }) {
			std::string written = to_text(handle, flat);
			// Trees are compared, not texts, since the writer has its own spelling: "a b c" comes
			// back as "a = b c".
			EXPECT_EQ(parse(written), describe(handle))
				<< "text: " << text << "\nwritten: " << written;
		}
		unload_driver_settings(handle);
	}
}


TEST_F(DriverSettingsTest, TextFormatOfBothForms)
{
	void* handle = parse_driver_settings_string(
		"a 1 2 { b; c \"x y\" { d } }\ne");
	ASSERT_NE(handle, nullptr);
	EXPECT_EQ(to_text(handle, false),
		"a = 1 2 {\n\tb\n\tc = \"x y\" {\n\t\td\n\t}\n}\ne");
	// The flat form keeps a space before each closing brace. Without it "d }" would become "d}",
	// which the parser reads as one word, and the block would stay open.
	EXPECT_EQ(to_text(handle, true), "a = 1 2 {b; c = \"x y\" {d } }; e");
	unload_driver_settings(handle);
}


TEST_F(DriverSettingsTest, ShortBufferReportsTheNeededSize)
{
	void* handle = parse_driver_settings_string("alpha beta");
	ASSERT_NE(handle, nullptr);
	// Twelve characters and the terminator make 13.
	const size_t needed = strlen("alpha = beta") + 1;

	char buffer[32];
	memset(buffer, 'x', sizeof(buffer));
	// Six bytes hold "alpha" and its terminator. The cut text must be terminated, the byte at
	// index 6 must keep its fill, and size must change from 6 to 13.
	size_t size = 6;
	EXPECT_EQ(get_driver_settings_string(handle, buffer, &size, true),
		STATUS_BUFFER_OVERFLOW);
	EXPECT_EQ(size, needed);
	EXPECT_STREQ(buffer, "alpha");
	EXPECT_EQ(buffer[6], 'x');

	size = needed;
	EXPECT_EQ(get_driver_settings_string(handle, buffer, &size, true),
		STATUS_OK);
	EXPECT_STREQ(buffer, "alpha = beta");
	unload_driver_settings(handle);
}


// Puts a settings record at the front of the kernel's list.
void
add_record(driver_settings_file& record, const char* name, const char* text)
{
	// Zeroing first also terminates the name, because strncpy copies at most one byte less than
	// the field holds.
	memset(&record, 0, sizeof(record));
	strncpy(record.name, name, sizeof(record.name) - 1);
	// The text is not copied and may be a string literal, so whoever reads the record must not
	// write to it. The record itself has to outlive its place in the list.
	record.text = (char*)text;
	record.text_size = strlen(text);
	record.next = gKernelArgs.driver_settings_files;
	gKernelArgs.driver_settings_files = &record;
}


// Adds a file system on top of the heap: the volume is linked as "boot", so files added to
// fDrivers are found under /boot/home/config/settings/kernel/drivers. The base class has to run
// first to provide the heap.
class SettingsLookupTest : public DriverSettingsTest {
protected:
	void SetUp() override
	{
		DriverSettingsTest::SetUp();
		ASSERT_EQ(vfs_init(&fArgs), STATUS_OK);
		fVolume = new test::MemoryDirectory("volume");
		fDrivers = fVolume->MakePath("home/config/settings/kernel/drivers");
		ASSERT_EQ(gRoot->AddLink("boot", fVolume), STATUS_OK);
	}

	void TearDown() override
	{
		// The records are local variables of the test bodies and are gone by now. The list is
		// global, so the next test would otherwise follow dangling pointers.
		gKernelArgs.driver_settings_files = nullptr;
	}

	test::MemoryDirectory* fVolume = nullptr;
	test::MemoryDirectory* fDrivers = nullptr;
};


TEST_F(SettingsLookupTest, KernelArgsRecordIsUsedBeforeTheFile)
{
	fDrivers->AddFile("vesa", "mode 640 480 8", 10);
	driver_settings_file older;
	driver_settings_file newer;
	// Each source has a different mode, which tells them apart. The record added last stands at
	// the front of the list and must win over both the older record and the file.
	add_record(older, "vesa", "mode 800 600 16");
	add_record(newer, "vesa", "mode 1024 768 32");

	void* handle = load_driver_settings("vesa");
	EXPECT_EQ(describe(handle), "mode[1024,768,32]");
	unload_driver_settings(handle);
	// the record's text is parsed as a copy
	EXPECT_STREQ(newer.text, "mode 1024 768 32");
}


TEST_F(SettingsLookupTest, RecordNamesMatchExactly)
{
	driver_settings_file record;
	// "kernel" is a prefix of "kernelx", and "kerne" is a prefix of "kernel". A comparison that
	// stopped at the shorter name would wrongly take the record in either case.
	add_record(record, "kernel", "a 1");
	fDrivers->AddFile("kernelx", "b 2", 10);

	void* handle = load_driver_settings("kernelx");
	EXPECT_EQ(describe(handle), "b[2]");
	unload_driver_settings(handle);
	EXPECT_EQ(load_driver_settings("kerne"), nullptr);
	EXPECT_EQ(load_driver_settings(nullptr), nullptr);
}


TEST_F(SettingsLookupTest, FilesAreReadFromTheSettingsDirectory)
{
	fDrivers->AddFile("kernel", "load_symbols false\n", 10);
	fVolume->AddFileAt("etc/absolute", "where absolute", 11);
	fDrivers->AddFile("broken", "a { b", 12);
	fDrivers->AddFile("empty", "", 13);
	// With the next file this marks the size limit: 32767 bytes load, 32768 do not.
	fDrivers->AddFile("large", std::string(32768, 'a'), 14);
	fDrivers->AddFile("limit", std::string(32767, 'b'), 15);

	void* handle = load_driver_settings("kernel");
	EXPECT_EQ(describe(handle), "load_symbols[false]");
	unload_driver_settings(handle);

	// An absolute path is used as it is, not looked up below the settings directory.
	handle = load_driver_settings("/boot/etc/absolute");
	EXPECT_EQ(describe(handle), "where[absolute]");
	unload_driver_settings(handle);

	handle = load_driver_settings("limit");
	EXPECT_EQ(describe(handle), std::string(32767, 'b'));
	unload_driver_settings(handle);

	EXPECT_EQ(load_driver_settings("broken"), nullptr);
	// An empty file gives no handle, unlike an empty string handed to the parser, which gives an
	// empty tree.
	EXPECT_EQ(load_driver_settings("empty"), nullptr);
	EXPECT_EQ(load_driver_settings("large"), nullptr);
	EXPECT_EQ(load_driver_settings("missing"), nullptr);
	EXPECT_EQ(load_driver_settings(std::string(400, 'n').c_str()), nullptr);
}


TEST_F(SettingsLookupTest, SizesNearTheLimitsGiveNoSettings)
{
	// The content is valid in both files, so only the reported size can cause the refusal. Adding
	// even one byte to INT64_MAX, as for a terminator, would overflow.
	fDrivers->AddFile("wraps", "a 1", 10)->SetReportedSize(INT64_MAX);
	fDrivers->AddFile("zero", "a 1", 11)->SetReportedSize(0);
	EXPECT_EQ(load_driver_settings("wraps"), nullptr);
	EXPECT_EQ(load_driver_settings("zero"), nullptr);
}


TEST_F(SettingsLookupTest, ShortReadGivesNoSettings)
{
	test::MemoryFile* file = fDrivers->AddFile("flaky", "a 1\nb 2\n", 10);
	// The first four bytes, "a 1\n", would parse as settings on their own. A failed read must give
	// nothing, not the part that arrived.
	file->SetReadFailure(4, STATUS_IO_ERROR);
	EXPECT_EQ(load_driver_settings("flaky"), nullptr);
}


TEST_F(SettingsLookupTest, DescriptorIsLeftOpenForTheCaller)
{
	test::MemoryFile* file = fDrivers->AddFile("vesa", "mode 1 2 3", 10);
	int fd = quelt_open("/boot/home/config/settings/kernel/drivers/vesa",
		kQueltOpenReadOnly);
	ASSERT_GE(fd, 0);
	void* handle = load_driver_settings_file(fd);
	EXPECT_EQ(describe(handle), "mode[1,2,3]");
	unload_driver_settings(handle);
	// The open descriptor still holds its reference after load and unload, so closing it remains
	// the caller's job and brings the count back to 1.
	EXPECT_EQ(file->References(), 2);
	EXPECT_EQ(quelt_close(fd), 0);
	EXPECT_EQ(file->References(), 1);
}

}	// namespace
