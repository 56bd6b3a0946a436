// bootfs commands end to end: options, the loader's scan and mount, the
// name space walk, JSON and text output, exit codes.
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "bootfs.h"
#include "text.h"
#include "gpt/gpt_image.h"
#include "partitions/fake_modules.h"

using test::FakeFileSystem;
using test::ImageFiles;
using test::TestDirectory;

namespace {

// Expected for both hello.txt and sub/inner, which hold the same five bytes.
static const char* const kHelloHash
	= "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
static const char* const kEmptyHash
	= "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";


struct Outcome {
	int status;
	std::string out;
	std::string err;
};


// Runs bootfs_main() inside the test process against a fake file system and captures both output
// streams. The loader runs once per process, so a test calls Bootfs() or OnData() a single time
// and registers extra volumes before that.
class CommandsTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The null entry ends the module list. The table is a member of the fixture, so the global
		// pointer is good only while the test object lives, and it must be set before bootfs runs.
		fTable[0] = &FakeFileSystem::Get().info;
		fTable[1] = nullptr;
		gFileSystemModules = fTable;

		// The numbers given to files and directories are inode numbers and come back in the stat
		// tests: 13 for sub/inner, 2 for sub. Entries are listed in the order they are added here,
		// so reordering these lines breaks the exact listings below.
		FakeFileSystem::Get().Register("data", [] {
			TestDirectory* root = new TestDirectory("data", 1);
			root->AddFile("hello.txt", "hello", 10);
			root->AddFile("empty", "", 11);
			// The explicit length of 4 keeps the embedded NUL; built from the literal alone, the
			// string would end after "a".
			root->AddFile("binary", std::string("a\0b\xff", 4), 12);
			TestDirectory* sub = root->AddDirectory("sub", 2);
			sub->AddFile("inner", "hello", 13);
			sub->AddDirectory("deeper", 3)->AddFile("leaf", "", 14);
			root->AddLink("link", "hello.txt");
			root->AddLink("dirlink", "sub");
			// A link to itself, used to show that following links comes to an end.
			root->AddLink("loop", "loop");
			return root;
		});
	}

	Outcome Bootfs(std::vector<std::string> arguments)
	{
		char* outText = nullptr;
		char* errText = nullptr;
		size_t outSize = 0, errSize = 0;
		FILE* out = open_memstream(&outText, &outSize);
		FILE* err = open_memstream(&errText, &errSize);
		Outcome run;
		run.status = bootfs_main(arguments, out, err);
		// open_memstream() brings the pointer and size up to date on a flush or close, so both
		// streams must be closed before the text is read. The buffers then belong to the caller
		// and are freed below.
		fclose(out);
		fclose(err);
		// Assigning by size rather than as a C string keeps NUL bytes, which the cat test on the
		// binary file depends on.
		run.out.assign(outText, outSize);
		run.err.assign(errText, errSize);
		free(outText);
		free(errText);
		return run;
	}

	// bootfs on one bare image holding the "data" tree.
	Outcome OnData(std::vector<std::string> command, bool json = true)
	{
		std::vector<std::string> arguments;
		if (json)
			arguments.push_back("--json");
		arguments.push_back("-d");
		// The header sits at offset 0 with no partition table around it, so the file system fills
		// the bare image. Options go in front of the command.
		arguments.push_back(fImages.Make("data.img", 64 * 1024,
			{{0, FakeFileSystem::Header("data")}}));
		arguments.insert(arguments.end(), command.begin(), command.end());
		return Bootfs(arguments);
	}

	static void ExpectOneErrorLine(const Outcome& run, const std::string& part)
	{
		EXPECT_EQ(run.status, kExitFailure);
		EXPECT_EQ(run.err.find("bootfs: "), 0u) << run.err;
		// The first newline must also be the last character, so there is exactly one complete
		// line. For empty output both sides wrap to npos and match, but the prefix check above has
		// failed by then.
		EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
		EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
	}

	ImageFiles fImages;
	file_system_module_info* fTable[2];
};


TEST_F(CommandsTest, Volumes)
{
	Outcome run = OnData({"volumes"});
	EXPECT_EQ(run.status, kExitSuccess) << run.err;
	// The hex fields repeat the text byte for byte: 64 61 74 61 is "data", and 2f in front of it
	// is the slash of the path.
	EXPECT_EQ(run.out, "[\n  {\"name\": \"data\", \"name_hex\": \"64617461\", "
		"\"path\": \"/data\", \"path_hex\": \"2f64617461\", "
		"\"file_system\": \"Test Filesystem\", \"partition\": \"0\"}\n]\n");
}


TEST_F(CommandsTest, PartsShowsTheMountedFileSystem)
{
	Outcome run = OnData({"parts"}, false);
	EXPECT_EQ(run.status, kExitSuccess) << run.err;
	// Looks only for the file system's name, so the layout of the partition listing can change
	// without breaking this test.
	EXPECT_NE(run.out.find("Test Filesystem"), std::string::npos) << run.out;
}


TEST_F(CommandsTest, LsOfTheRootListsTheVolumes)
{
	Outcome run = OnData({"ls", "/"});
	EXPECT_EQ(run.status, kExitSuccess) << run.err;
	EXPECT_EQ(run.out, "[\n  {\"path\": \"/data\", \"path_hex\": \"2f64617461\", "
		"\"type\": \"dir\", \"size\": 0}\n]\n");
}


TEST_F(CommandsTest, LsOfADirectory)
{
	Outcome run = OnData({"ls", "/data/"}, false);
	EXPECT_EQ(run.status, kExitSuccess) << run.err;
	// The trailing slash of the argument is not doubled in the printed paths. A link's size is the
	// length of its target, so "hello.txt" gives 9.
	EXPECT_EQ(run.out,
		"file               5  /data/hello.txt\n"
		"file               0  /data/empty\n"
		"file               4  /data/binary\n"
		"dir                0  /data/sub\n"
		"symlink            9  /data/link -> hello.txt\n"
		"symlink            3  /data/dirlink -> sub\n"
		"symlink            4  /data/loop -> loop\n");
}


TEST_F(CommandsTest, LsOfALinkToADirectoryListsTheDirectory)
{
	Outcome run = OnData({"ls", "/data/dirlink"}, false);
	EXPECT_EQ(run.status, kExitSuccess) << run.err;
	// The link is followed, yet the paths keep the name that was typed: /data/dirlink/inner, not
	// /data/sub/inner.
	EXPECT_EQ(run.out, "file               5  /data/dirlink/inner\n"
		"dir                0  /data/dirlink/deeper\n");
}


TEST_F(CommandsTest, LsOfAFileOrALinkShowsTheEntry)
{
	Outcome run = OnData({"ls", "/data/link"});
	EXPECT_EQ(run.status, kExitSuccess) << run.err;
	// Unlike a link to a directory, a link to a file is shown as itself, with its type, size and
	// target.
	EXPECT_EQ(run.out, "[\n  {\"path\": \"/data/link\", "
		"\"path_hex\": \"2f646174612f6c696e6b\", "
		"\"type\": \"symlink\", \"size\": 9, \"target\": \"hello.txt\", "
		"\"target_hex\": \"68656c6c6f2e747874\"}\n]\n");
}


// The command and path become the arguments of one run. The message is the text that has to follow
// the path and a colon in the error line.
struct BadPathCase {
	const char* command;
	const char* path;
	const char* message;
};


// One loader run per process: each case is a test of its own.
class BadPathTest : public CommandsTest,
	public ::testing::WithParamInterface<BadPathCase> {};


TEST_P(BadPathTest, Exits1WithOneLine)
{
	const BadPathCase& c = GetParam();
	Outcome run = OnData({c.command, c.path});
	ExpectOneErrorLine(run, std::string(c.path) + ": " + c.message);
	// With --json the error is a document on standard output too.
	EXPECT_EQ(run.out.find("{\"error\": \"" + std::string(c.path) + ": "),
		0u) << run.out;
}


// Two kinds of failure: paths that do not resolve, among them one that continues below a regular
// file (/data/sub/inner/x), and directories given to cat, which resolve but have no bytes to
// write. The root counts as such a directory.
INSTANTIATE_TEST_SUITE_P(Paths, BadPathTest, ::testing::Values(
	BadPathCase{"ls", "/data/missing", ""},
	BadPathCase{"stat", "/nothing", ""},
	BadPathCase{"cat", "/data/sub/inner/x", ""},
	BadPathCase{"tree", "/data/nope", ""},
	BadPathCase{"cat", "/data/sub", "is a directory"},
	BadPathCase{"cat", "/", "is a directory"}));


TEST_F(CommandsTest, ControlBytesInAPathKeepTheErrorOnOneLine)
{
	Outcome run = OnData({"stat", "/data/new\nline\t"});
	// A raw newline echoed from the argument would split the message in two, so control bytes must
	// appear as escapes: newline as \x0a and tab as \x09.
	ExpectOneErrorLine(run, "/data/new\\x0aline\\x09: ");
}


TEST_F(CommandsTest, StatOfAFile)
{
	Outcome run = OnData({"stat", "/data/sub/inner"});
	EXPECT_EQ(run.status, kExitSuccess) << run.err;
	EXPECT_EQ(run.out, "{\"path\": \"/data/sub/inner\", \"path_hex\": "
		"\"2f646174612f7375622f696e6e6572\", \"type\": \"file\", "
		"\"size\": 5, \"inode\": 13}\n");
}


TEST_F(CommandsTest, StatOfALinkDoesNotFollowIt)
{
	Outcome run = OnData({"stat", "/data/dirlink"}, false);
	EXPECT_EQ(run.status, kExitSuccess) << run.err;
	// Size 3 is the length of "sub", and the inode is 0 because AddLink() is given no number.
	// Following the link would have shown inode 2 and type dir.
	EXPECT_EQ(run.out, "path:   /data/dirlink\ntype:   symlink\nsize:   3\n"
		"inode:  0\ntarget: sub\n");
}


TEST_F(CommandsTest, StatWithATrailingSlashFollowsTheLink)
{
	Outcome run = OnData({"stat", "/data/dirlink/"});
	// The slash asks for a directory, so the same link now resolves to sub, recognisable by its
	// inode 2.
	EXPECT_NE(run.out.find("\"type\": \"dir\", \"size\": 0, \"inode\": 2"),
		std::string::npos) << run.out;
}


TEST_F(CommandsTest, CatWritesTheExactBytes)
{
	Outcome run = OnData({"cat", "/data/binary"}, false);
	EXPECT_EQ(run.status, kExitSuccess) << run.err;
	// Nothing may be added or changed in text mode: no final newline, no escaping of the NUL or of
	// the 0xff byte.
	EXPECT_EQ(run.out, std::string("a\0b\xff", 4));
}


TEST_F(CommandsTest, CatFollowsLinks)
{
	Outcome run = OnData({"cat", "/data/link"}, false);
	EXPECT_EQ(run.status, kExitSuccess) << run.err;
	// Cat follows a final link without a trailing slash, where stat on a link describes the link
	// itself.
	EXPECT_EQ(run.out, "hello");
}


TEST_F(CommandsTest, CatAsJson)
{
	Outcome run = OnData({"cat", "/data/hello.txt"});
	// File content can be any bytes, so JSON carries it as hex: 68656c6c6f is "hello". Size and
	// hash cover the same five bytes.
	EXPECT_EQ(run.out, std::string("{\"path\": \"/data/hello.txt\", "
		"\"path_hex\": \"2f646174612f68656c6c6f2e747874\", \"size\": 5, "
		"\"sha256\": \"") + kHelloHash + "\", \"content_hex\": "
		"\"68656c6c6f\"}\n");
}


TEST_F(CommandsTest, CatOfALinkCycleEndsAtTheLinkLimit)
{
	Outcome run = OnData({"cat", "/data/loop"});
	// The expected text comes from loader_error_text(), so the test pins the error code and not
	// its wording.
	ExpectOneErrorLine(run, "/data/loop: "
		+ loader_error_text(STATUS_LINK_LIMIT));
}


TEST_F(CommandsTest, TreeWithHashes)
{
	Outcome run = OnData({"tree", "/data", "--hash"});
	EXPECT_EQ(run.status, kExitSuccess) << run.err;
	// The order is depth first, with a directory printed before its content: sub, inner, deeper,
	// leaf, and only then the links of the top level. The starting directory itself is not listed.
	// Files carry a hash, links a target and directories neither; dirlink is not entered, so inner
	// appears once.
	EXPECT_EQ(run.out, std::string("[\n")
		+ "  {\"path\": \"/data/hello.txt\", "
			"\"path_hex\": \"2f646174612f68656c6c6f2e747874\", "
			"\"type\": \"file\", \"size\": 5, \"sha256\": \"" + kHelloHash
			+ "\"},\n"
		+ "  {\"path\": \"/data/empty\", "
			"\"path_hex\": \"2f646174612f656d707479\", "
			"\"type\": \"file\", \"size\": 0, \"sha256\": \"" + kEmptyHash
			+ "\"},\n"
		+ "  {\"path\": \"/data/binary\", "
			"\"path_hex\": \"2f646174612f62696e617279\", "
			"\"type\": \"file\", \"size\": 4, \"sha256\": "
			"\"a37cc3026aae4d519e0b19c298fa913b4dccfdf0658cbccbb7deaa0226d5acdb\"},\n"
		+ "  {\"path\": \"/data/sub\", "
			"\"path_hex\": \"2f646174612f737562\", "
			"\"type\": \"dir\", \"size\": 0},\n"
		+ "  {\"path\": \"/data/sub/inner\", "
			"\"path_hex\": \"2f646174612f7375622f696e6e6572\", "
			"\"type\": \"file\", \"size\": 5, \"sha256\": \"" + kHelloHash
			+ "\"},\n"
		+ "  {\"path\": \"/data/sub/deeper\", "
			"\"path_hex\": \"2f646174612f7375622f646565706572\", "
			"\"type\": \"dir\", \"size\": 0},\n"
		+ "  {\"path\": \"/data/sub/deeper/leaf\", "
			"\"path_hex\": \"2f646174612f7375622f6465657065722f6c656166\", "
			"\"type\": \"file\", \"size\": 0, \"sha256\": \"" + kEmptyHash
			+ "\"},\n"
		+ "  {\"path\": \"/data/link\", "
			"\"path_hex\": \"2f646174612f6c696e6b\", "
			"\"type\": \"symlink\", \"size\": 9, \"target\": \"hello.txt\", "
			"\"target_hex\": \"68656c6c6f2e747874\"},\n"
		+ "  {\"path\": \"/data/dirlink\", "
			"\"path_hex\": \"2f646174612f6469726c696e6b\", "
			"\"type\": \"symlink\", \"size\": 3, \"target\": \"sub\", "
			"\"target_hex\": \"737562\"},\n"
		+ "  {\"path\": \"/data/loop\", "
			"\"path_hex\": \"2f646174612f6c6f6f70\", "
			"\"type\": \"symlink\", \"size\": 4, \"target\": \"loop\", "
			"\"target_hex\": \"6c6f6f70\"}\n]\n");
}


TEST_F(CommandsTest, TreeOfTheRoot)
{
	Outcome run = OnData({"tree"}, false);
	EXPECT_EQ(run.status, kExitSuccess) << run.err;
	// Position 0 proves that the volume itself is the first line. Starting at the root lists it,
	// whereas starting at /data leaves it out.
	EXPECT_EQ(run.out.find("dir                0  /data\n"), 0u) << run.out;
	EXPECT_NE(run.out.find("  /data/sub/deeper/leaf\n"), std::string::npos);
}


TEST_F(CommandsTest, TreeOfASubdirectoryPrintsLoaderPaths)
{
	Outcome run = OnData({"tree", "/data/sub", "--hash"}, false);
	EXPECT_EQ(run.status, kExitSuccess) << run.err;
	// Directories have no hash, so 64 dashes fill the width of a SHA-256 in hex and keep the paths
	// aligned. Paths start at the root of the name space, not at the directory that was named.
	EXPECT_EQ(run.out, std::string("file               5  ") + kHelloHash
		+ "  /data/sub/inner\n"
		+ "dir                0  " + std::string(64, '-') + "  /data/sub/deeper\n"
		+ "file               0  " + kEmptyHash + "  /data/sub/deeper/leaf\n");
}


// Adds a volume with three awkward names: one with a byte that is not valid UTF-8, one with a
// valid two-byte character and one with a tab.
class RawNamesTest : public CommandsTest {
protected:
	// Registers the volume as a side effect. Used inside the argument list of Bootfs(), it is
	// evaluated before that call begins, so the loader finds the volume.
	const char* Image()
	{
		FakeFileSystem::Get().Register("names", [] {
			TestDirectory* root = new TestDirectory("names", 1);
			root->AddFile("bad\xff", "x", 2);
			root->AddFile("caf\xc3\xa9", "x", 3);
			root->AddFile("tab\tname", "x", 4);
			return root;
		});
		return fImages.Make("names.img", 64 * 1024,
			{{0, FakeFileSystem::Header("names")}});
	}
};


TEST_F(RawNamesTest, JsonHasUtf8AndTheExactBytes)
{
	Outcome run = Bootfs({"--json", "-d", Image(), "tree", "/names"});
	EXPECT_EQ(run.status, kExitSuccess) << run.err;
	// JSON text has to be valid UTF-8, so the lone 0xff turns into the replacement character
	// U+FFFD (ef bf bd). Only path_hex, ending in ff, still tells the real name.
	EXPECT_NE(run.out.find("\"path\": \"/names/bad\xef\xbf\xbd\", \"path_hex\": "
		"\"2f6e616d65732f626164ff\""), std::string::npos) << run.out;
	EXPECT_NE(run.out.find("\"path\": \"/names/caf\xc3\xa9\", \"path_hex\": "
		"\"2f6e616d65732f636166c3a9\""), std::string::npos) << run.out;
	// The doubled backslash stands for one in the output: JSON writes the tab as a backslash and a
	// "t".
	EXPECT_NE(run.out.find("\"path\": \"/names/tab\\tname\""),
		std::string::npos);
}


TEST_F(RawNamesTest, TextEscapesWhatIsNotPrintable)
{
	Outcome run = Bootfs({"-d", Image(), "ls", "/names"});
	EXPECT_EQ(run.status, kExitSuccess) << run.err;
	// Text mode has no hex field, so the odd byte and the tab show up as \xff and \x09, while the
	// valid UTF-8 name passes unchanged.
	EXPECT_NE(run.out.find("  /names/bad\\xff\n"), std::string::npos) << run.out;
	EXPECT_NE(run.out.find("  /names/caf\xc3\xa9\n"), std::string::npos);
	EXPECT_NE(run.out.find("  /names/tab\\x09name\n"), std::string::npos);
}


TEST_F(CommandsTest, DirectoryCyclesAreNotFollowed)
{
	FakeFileSystem::Get().Register("cycle", [] {
		TestDirectory* root = new TestDirectory("cycle", 1);
		TestDirectory* inner = root->AddDirectory("inner", 5);
		inner->AddFile("file", "x", 6);
		// The directory holds itself under another name.
		inner->Acquire();
		inner->Add("again", inner);
		return root;
	});
	const char* image = fImages.Make("cycle.img", 64 * 1024,
		{{0, FakeFileSystem::Header("cycle")}});
	Outcome run = Bootfs({"-d", image, "tree", "/cycle"});
	ExpectOneErrorLine(run, "/cycle/inner/again: directory cycle");
	// The repeated directory is printed once as an entry but not entered. What was listed before
	// the cycle stays on standard output although the run fails.
	EXPECT_EQ(run.out, "dir                0  /cycle/inner\n"
		"file               1  /cycle/inner/file\n"
		"dir                0  /cycle/inner/again\n");
}


TEST_F(CommandsTest, ProbeChoosesTheFirstCandidateWithASystemDirectory)
{
// The four candidates share this reason, including the brace that closes their JSON object. The
// macro is removed again at the end of the test.
#define WHY "\"why\": \"its GPT entry has the native type " \
	"(59465331-3BA3-10F1-802A-5175656C7421) and matches the table on the " \
	"disk\"}"
	FakeFileSystem::Get().Register("bootable", [] {
		TestDirectory* root = new TestDirectory("bootable", 1);
		root->AddDirectory("system", 2);
		return root;
	});
	test::GptImage gpt(4096);
	// Each entry stands for one outcome: a bootable volume of the wrong type, a right type without
	// a file system, a volume without "system", the winner, and a second bootable volume that
	// comes too late.
	gpt.SetEntry(0, {test::kLinuxDataGUID, 100, 199, u"linux"});
	gpt.SetEntry(1, {test::kYeoGUID, 200, 299, u"empty"});
	gpt.SetEntry(2, {test::kYeoGUID, 300, 399, u"plain"});
	gpt.SetEntry(3, {test::kYeoGUID, 400, 499, u"boot"});
	gpt.SetEntry(4, {test::kYeoGUID, 500, 599, u"later"});
	gpt.Write();
	// Write() must come before this copy, which takes the finished image. At 4096 blocks of 512
	// bytes it is 2097152 bytes long, the device size expected below.
	std::string data(gpt.data.begin(), gpt.data.end());
	// Each header goes to the first block of its partition, for example 300 * 512 = 153600 for
	// "plain". Blocks 200 to 299 get none, which makes "empty" unmountable.
	const char* image = fImages.Make("gpt.img", data.size(), {{0, data},
		{100 * 512, FakeFileSystem::Header("bootable")},
		{300 * 512, FakeFileSystem::Header("data")},
		{400 * 512, FakeFileSystem::Header("bootable")},
		{500 * 512, FakeFileSystem::Header("bootable")}});

	Outcome run = Bootfs({"--json", "-d", image, "probe"});
	EXPECT_EQ(run.status, kExitSuccess) << run.err;
	// The image path is known only at run time, so it and its hex form are spliced in. Three
	// partitions hold a volume named "bootable"; the offset 204800, block 400, shows which one
	// won. Sizes count both end blocks: 400 to 499 is 100 blocks, 51200 bytes.
	EXPECT_EQ(run.out, std::string("{\n  \"devices\": [\n")
		+ "    {\"image\": 0, \"path\": \"" + image + "\", \"path_hex\": \""
		+ hex_bytes(image) + "\", \"block_size\": 512, \"size\": 2097152, "
		"\"searched\": true, \"candidates\": [\n"
		"      {\"offset\": 102400, \"size\": 51200, \"name\": \"empty\", "
		"\"type\": \"Yeo File System\", \"content_type\": null, "
		"\"volume\": null, \"result\": \"no file system the loader can "
		"mount\", " WHY ",\n"
		"      {\"offset\": 153600, \"size\": 51200, \"name\": \"plain\", "
		"\"type\": \"Yeo File System\", \"content_type\": \"Test "
		"Filesystem\", \"volume\": \"data\", \"result\": \"mounted, but not "
		"a boot volume (no \\\"system\\\" directory)\", " WHY ",\n"
		"      {\"offset\": 204800, \"size\": 51200, \"name\": \"boot\", "
		"\"type\": \"Yeo File System\", \"content_type\": \"Test "
		"Filesystem\", \"volume\": \"bootable\", \"result\": \"boot "
		"volume\", " WHY ",\n"
		"      {\"offset\": 256000, \"size\": 51200, \"name\": \"later\", "
		"\"type\": \"Yeo File System\", \"content_type\": null, "
		"\"volume\": null, \"result\": \"not tried\", " WHY "\n"
		"    ], \"not_candidates\": [\n"
		"      {\"offset\": 51200, \"size\": 51200, \"name\": \"linux\", "
		"\"type\": \"Linux data\", \"why\": \"its GPT type is Linux data, "
		"not the native type (59465331-3BA3-10F1-802A-5175656C7421)\"}\n"
		"    ]}\n  ],\n"
		"  \"boot_volume\": {\"name\": \"bootable\", \"name_hex\": "
		"\"626f6f7461626c65\", \"file_system\": \"Test Filesystem\", "
		"\"image\": 0, \"offset\": 204800, \"size\": 51200, "
		"\"packaged\": false},\n  \"reason\": null\n}\n");
#undef WHY
}


TEST_F(CommandsTest, ProbeSearchesTheDevicesInOrder)
{
	FakeFileSystem::Get().Register("bootable", [] {
		TestDirectory* root = new TestDirectory("bootable", 1);
		root->AddDirectory("system", 2);
		return root;
	});
	// The first image mounts but lacks "system", so the search must go on to the second. The third
	// would boot as well, which makes it a check that the search stops.
	const char* first = fImages.Make("first.img", 64 * 1024,
		{{0, FakeFileSystem::Header("data")}});
	const char* second = fImages.Make("second.img", 64 * 1024,
		{{0, FakeFileSystem::Header("bootable")}});
	const char* third = fImages.Make("third.img", 64 * 1024,
		{{0, FakeFileSystem::Header("bootable")}});
	Outcome run = Bootfs({"-d", first, "-d", second, "-d", third, "probe"});
	EXPECT_EQ(run.status, kExitSuccess) << run.err;
	EXPECT_NE(run.out.find("  candidate 1: offset 0, size 65536, name -, "
		"type -: mounted, but not a boot volume"), std::string::npos)
		<< run.out;
	EXPECT_NE(run.out.find("third.img (65536 bytes, 512-byte blocks): not "
		"searched\n"), std::string::npos) << run.out;
	// Devices count from 0 in the order of the -d options, so the second image is device 1, while
	// candidates count from 1.
	EXPECT_NE(run.out.find("boot volume: bootable (Test Filesystem) on "
		"device 1 at offset 0\n"), std::string::npos) << run.out;
}

}	// namespace
