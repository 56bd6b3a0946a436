// Path resolution, symbolic links and opening by path.
#include "vfs_fixture.h"

#include <string>

using test::TestDirectory;

namespace {

// Resolves paths through a small volume of directories, files and links, then opens what they lead
// to. Most tests go through InodeAt, which opens a path, reads the inode and closes the
// descriptor, so distinct inodes tell which node was reached. Other tests look at creation flags,
// at the limits on path length and link depth, and at the references left afterwards. A failed
// walk must give back every reference and reset its link depth, or later lookups would suffer.
class PathsTest : public test::VfsTest {
protected:
	void SetUp() override
	{
		test::VfsTest::SetUp();
		fVolume = AddVolume("vol");
		fSub = fVolume->AddDirectory("sub", 2);
		fSub->AddFile("file", "sub file", 11);
		fVolume->AddFile("top", "top file", 12);
		fSub->AddLink("relative", "file");
		fSub->AddLink("absolute", "/vol/top");
		fVolume->AddLink("to_sub", "sub");
		// Reading this link fails, whereas "dangling" can be read but names nothing that exists.
		// Both end as an entry that is not found.
		fVolume->AddLink("broken", nullptr);
		fVolume->AddLink("dangling", "nowhere");
	}

	// The descriptor's node's inode, or the negative status from open_from.
	int64 InodeAt(Directory* base, const char* path)
	{
		int fd = open_from(base, path, kQueltOpenReadOnly);
		if (fd < 0)
			return fd;
		// get_node_from adds no reference, so the node is used before its descriptor is closed.
		int64 inode = get_node_from(fd)->Inode();
		quelt_close(fd);
		return inode;
	}

	TestDirectory* fVolume;
	TestDirectory* fSub;
};


// Inodes are positive and statuses negative, so one field can hold either.
struct PathCase {
	const char* path;
	int64 result;	// inode, or a status
};


TEST_F(PathsTest, ResolutionFromTheRootAndFromADirectory)
{
	// Repeated slashes between names and at the end are skipped, but only one is taken off the
	// front: "//vol" leaves "/vol", which starts with an empty name. "." is not found because the
	// directory lists it without having an entry for it. Going on below a file gives
	// STATUS_NOT_ALLOWED instead.
	const PathCase fromRoot[] = {
		{"/vol/top", 12},
		{"vol/top", 12},
		{"/vol//sub///file", 11},
		{"/vol/sub/", 2},
		{"/vol/sub//", 2},
		{"/vol", 1},
		{"/vol/top/x", STATUS_NOT_ALLOWED},
		{"/vol/missing", STATUS_ENTRY_NOT_FOUND},
		{"/vol/sub/.", STATUS_ENTRY_NOT_FOUND},
		{"", STATUS_ENTRY_NOT_FOUND},
		{"/", STATUS_ENTRY_NOT_FOUND},
		{"//vol", STATUS_ENTRY_NOT_FOUND},
	};
	for (const PathCase& c : fromRoot)
		EXPECT_EQ(InodeAt(gRoot, c.path), c.result) << c.path;

	// Relative paths start at the given directory; absolute ones at gRoot.
	EXPECT_EQ(InodeAt(fVolume, "sub/file"), 11);
	EXPECT_EQ(InodeAt(fVolume, "/vol/sub/file"), 11);
	// The volume has no entry "vol"; without a leading slash, the search never goes back to the
	// root.
	EXPECT_EQ(InodeAt(fVolume, "vol/top"), STATUS_ENTRY_NOT_FOUND);
	EXPECT_EQ(open_from(fVolume, nullptr, kQueltOpenReadOnly),
		STATUS_BAD_VALUE);
}


TEST_F(PathsTest, LinksAreFollowedInTheMiddleAndAtTheEnd)
{
	// A relative target starts at the directory that holds the link, so "relative" finds sub's
	// file even when sub was reached through "to_sub". An absolute target starts at the root.
	const PathCase cases[] = {
		{"/vol/to_sub/file", 11},
		{"/vol/to_sub", 2},
		{"/vol/sub/relative", 11},
		{"/vol/sub/absolute", 12},
		{"/vol/to_sub/relative", 11},
		{"/vol/broken", STATUS_ENTRY_NOT_FOUND},
		{"/vol/dangling", STATUS_ENTRY_NOT_FOUND},
		{"/vol/broken/x", STATUS_ENTRY_NOT_FOUND},
	};
	for (const PathCase& c : cases)
		EXPECT_EQ(InodeAt(gRoot, c.path), c.result) << c.path;

	// Lookup without traversal hands out the link itself.
	Node* link = fVolume->Lookup("to_sub", false);
	ASSERT_NE(link, nullptr);
	EXPECT_EQ(link->Type(), kQueltTypeLink);
	link->Release();
}


TEST_F(PathsTest, LinkChainsEndAtTheDepthLimit)
{
	// link0 -> link1 -> ... -> link<n> -> top: n + 1 links to follow.
	const int kLinks = kMaxSymbolicLinkDepth + 1;
	for (int i = 0; i < kLinks; i++) {
		std::string target = i + 1 < kLinks
			? "link" + std::to_string(i + 1) : "top";
		fVolume->AddLink("link" + std::to_string(i), target.c_str());
	}
	// Starting at link1 there are exactly kMaxSymbolicLinkDepth links to follow, which is still
	// allowed. link0 adds the one too many.
	EXPECT_EQ(InodeAt(gRoot, "/vol/link1"), 12);
	EXPECT_EQ(InodeAt(gRoot, "/vol/link0"), STATUS_LINK_LIMIT);
	// The next resolution starts afresh.
	EXPECT_EQ(InodeAt(gRoot, "/vol/missing"), STATUS_ENTRY_NOT_FOUND);
	EXPECT_EQ(InodeAt(gRoot, "/vol/link1"), 12);
}


TEST_F(PathsTest, CyclesEndWithTheLinkLimit)
{
	fVolume->AddLink("self", "self");
	fVolume->AddLink("ping", "pong");
	fVolume->AddLink("pong", "/vol/ping");
	// A cycle through a link in the middle of a path: "loop" leads to sub, whose "up" leads back
	// to "/vol/loop/up".
	fSub->AddLink("up", "/vol/loop/up");
	fVolume->AddLink("loop", "sub");

	const char* const cycles[] = {"/vol/self", "/vol/ping", "/vol/ping/x",
		"/vol/loop/up"};
	for (const char* path : cycles) {
		quelt_errno = 0;
		EXPECT_EQ(quelt_open(path, kQueltOpenReadOnly), -1) << path;
		EXPECT_EQ(quelt_errno, STATUS_LINK_LIMIT) << path;
	}
	// Nothing is left referenced by the aborted walks.
	EXPECT_EQ(fVolume->References(), 1);
	EXPECT_EQ(fSub->References(), 1);

	// A direct lookup ends the same way, and leaves no trace behind.
	EXPECT_EQ(fVolume->Lookup("self", true), nullptr);
	// Lookup can only return null, so this checks that the depth was reset: a plain missing name
	// must not report the link limit.
	EXPECT_EQ(InodeAt(gRoot, "/vol/nothing"), STATUS_ENTRY_NOT_FOUND);
}


TEST_F(PathsTest, LongPaths)
{
	// 5 + 1018 = 1023 bytes, or 1022 without the leading slash. One more "a" makes 1023, which is
	// still looked up; two make 1024, which is too long.
	std::string path = "/vol/" + std::string(1018, 'a');
	ASSERT_EQ(path.size(), 1023u);
	EXPECT_EQ(InodeAt(gRoot, path.c_str()), STATUS_ENTRY_NOT_FOUND);
	EXPECT_EQ(InodeAt(gRoot, (path + "a").c_str()), STATUS_ENTRY_NOT_FOUND);
	// The limit counts after the leading slash.
	EXPECT_EQ(InodeAt(gRoot, (path + "aa").c_str()), STATUS_NAME_TOO_LONG);
}


TEST_F(PathsTest, OpenWithTheCreationFlags)
{
	int create = kQueltOpenCreate;
	int exclusive = kQueltOpenCreate | kQueltOpenExclusive;
	// The volume was not made writable, so creation falls through to the base class, which refuses
	// it. The next case fails earlier: a trailing slash asks for an existing directory.
	EXPECT_EQ(open_from(gRoot, "/vol/new", create, 0644),
		STATUS_READ_ONLY_DEVICE);
	EXPECT_EQ(open_from(gRoot, "/vol/newdir/", create, 0644),
		STATUS_ENTRY_NOT_FOUND);
	EXPECT_EQ(open_from(gRoot, "/vol/top", exclusive, 0644),
		STATUS_FILE_EXISTS);
	EXPECT_EQ(open_from(gRoot, "/vol/missing/new", create, 0644),
		STATUS_ENTRY_NOT_FOUND);
	EXPECT_EQ(open_from(gRoot, "/vol/top/new", create, 0644),
		STATUS_NOT_ALLOWED);
	// Without O_CREAT nothing is created.
	EXPECT_EQ(open_from(gRoot, "/vol/missing", kQueltOpenReadOnly),
		STATUS_ENTRY_NOT_FOUND);

	TestDirectory* writable = fVolume->AddDirectory("w", 5, true);
	int fd = quelt_open("/vol/w/created", kQueltOpenCreate, 0640);
	ASSERT_GE(fd, 0);
	// 99 is the inode that TestDirectory gives to files it creates.
	EXPECT_EQ(get_node_from(fd)->Inode(), 99u);
	EXPECT_EQ(writable->lastPermissions, 0640u);
	quelt_close(fd);
	fd = open_from(writable, "second", kQueltOpenCreate, 0600);
	ASSERT_GE(fd, 0);
	quelt_close(fd);
	// Existing files are opened, not created again.
	fd = quelt_open("/vol/w/created", kQueltOpenCreate, 0644);
	ASSERT_GE(fd, 0);
	// Still the permissions of "second": had the open created the file again, 0644 would be here.
	EXPECT_EQ(writable->lastPermissions, 0600u);
	quelt_close(fd);

	quelt_errno = 0;
	EXPECT_EQ(quelt_open("/vol/new", kQueltOpenCreate, 0644), -1);
	EXPECT_EQ(quelt_errno, STATUS_READ_ONLY_DEVICE);
}


TEST_F(PathsTest, OpenKeepsOneReferenceAndCloseGivesItBack)
{
	test::MemoryFile* file = fVolume->AddFile("counted", "x", 3);
	int fd = quelt_open("/vol/counted", kQueltOpenReadOnly);
	ASSERT_GE(fd, 0);
	// One reference for the volume's entry and one for the descriptor. The volume is back at 1, so
	// the walk kept nothing of the directories it passed.
	EXPECT_EQ(file->References(), 2);
	EXPECT_EQ(fVolume->References(), 1);
	quelt_close(fd);
	EXPECT_EQ(file->References(), 1);
}

}	// namespace
