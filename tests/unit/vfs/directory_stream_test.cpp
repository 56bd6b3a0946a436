// Directory streams.
#include "vfs_fixture.h"

#include <string>
#include <vector>

using test::TestDirectory;

namespace {

// Opens directories by path, reads their entries and closes them again, checking the reference
// counts on the way. The volume holds a directory with two files, a link and a ghost, which is
// listed but cannot be looked up, and a second link leads to that directory. Streams must be
// closed before the counts are compared, since an open one holds references of its own.
class DirectoryStreamTest : public test::VfsTest {
protected:
	void SetUp() override
	{
		test::VfsTest::SetUp();
		fVolume = AddVolume("vol", 1);
		fDirectory = fVolume->AddDirectory("dir", 20);
		fDirectory->AddFile("a", "1", 21);
		fDirectory->AddGhost("ghost");
		fDirectory->AddFile("b", "2", 22);
		fDirectory->AddLink("link", "a");
		fVolume->AddLink("to_dir", "dir");
	}

	TestDirectory* fVolume;
	TestDirectory* fDirectory;
};


TEST_F(DirectoryStreamTest, ReaddirSkipsWhatCannotBeLookedUp)
{
	__DIR* dir = quelt_opendir("vol/dir");
	ASSERT_NE(dir, nullptr);
	EXPECT_EQ(directory_from(dir), fDirectory);

	std::vector<std::pair<std::string, uint64>> entries;
	// The ghost is listed last, so reading has to pass over it before it finds the end.
	while (quelt_dirent* entry = quelt_readdir(dir)) {
		EXPECT_EQ(entry->d_pino, 20u);
		EXPECT_EQ(entry->d_dev, 0);
		entries.push_back({entry->d_name, entry->d_ino});
	}
	// The normal end of a listing also sets quelt_errno; null alone does not mean a failure.
	EXPECT_EQ(quelt_errno, STATUS_ENTRY_NOT_FOUND);
	// "." and ".." carry the directory's own inode; the link is not
	// followed (its inode is the link's, 0).
	std::vector<std::pair<std::string, uint64>> expected = {{".", 20},
		{"..", 20}, {"a", 21}, {"b", 22}, {"link", 0}};
	EXPECT_EQ(entries, expected);

	quelt_rewinddir(dir);
	quelt_dirent* first = quelt_readdir(dir);
	ASSERT_NE(first, nullptr);
	EXPECT_STREQ(first->d_name, ".");
	EXPECT_EQ(quelt_closedir(dir), 0);
}


TEST_F(DirectoryStreamTest, StreamsHoldTwoReferences)
{
	EXPECT_EQ(fDirectory->References(), 1);
	__DIR* dir = quelt_opendir("vol/dir");
	ASSERT_NE(dir, nullptr);
	// The volume's reference plus the two of the stream. The directory itself was opened only
	// once.
	EXPECT_EQ(fDirectory->References(), 3);
	EXPECT_EQ(fDirectory->Opens(), 1);
	EXPECT_EQ(quelt_closedir(dir), 0);
	EXPECT_EQ(fDirectory->References(), 1);
	EXPECT_EQ(fDirectory->Closes(), 1);

	// Through a link: the link's target was opened and closed once on the
	// way.
	dir = quelt_opendir("vol/to_dir");
	ASSERT_NE(dir, nullptr);
	EXPECT_EQ(directory_from(dir), fDirectory);
	EXPECT_EQ(fDirectory->References(), 3);
	EXPECT_EQ(quelt_closedir(dir), 0);
	EXPECT_EQ(fDirectory->References(), 1);
	EXPECT_EQ(fDirectory->Opens(), fDirectory->Closes());
}


TEST_F(DirectoryStreamTest, OpeningFailures)
{
	// A value that no call here sets, so the 0 below proves that opening a file as a directory
	// clears quelt_errno while returning null.
	quelt_errno = 12345;
	EXPECT_EQ(quelt_opendir("vol/dir/a"), nullptr);
	EXPECT_EQ(quelt_errno, 0);
	test::MemoryFile* file = static_cast<test::MemoryFile*>(
		fDirectory->Lookup("a", false));
	// The volume's tree holds one reference and this Lookup the other, so the failed quelt_opendir
	// left none behind.
	EXPECT_EQ(file->References(), 2);
	file->Release();

	EXPECT_EQ(quelt_opendir("vol/none"), nullptr);
	EXPECT_EQ(quelt_errno, STATUS_ENTRY_NOT_FOUND);
	// The leading slash is not special for directory streams.
	EXPECT_EQ(quelt_opendir("/vol/dir"), nullptr);
	EXPECT_EQ(quelt_errno, STATUS_ENTRY_NOT_FOUND);

	// Here the path starts at the given directory instead of the root.
	__DIR* dir = open_directory(fVolume, "dir");
	ASSERT_NE(dir, nullptr);
	quelt_closedir(dir);
}


TEST_F(DirectoryStreamTest, NullStreams)
{
	quelt_errno = 0;
	EXPECT_EQ(quelt_readdir(nullptr), nullptr);
	EXPECT_EQ(quelt_errno, STATUS_BAD_VALUE);
	quelt_errno = 0;
	quelt_rewinddir(nullptr);
	EXPECT_EQ(quelt_errno, STATUS_BAD_VALUE);
	// Closing a null stream counts as success, unlike reading or rewinding one.
	EXPECT_EQ(quelt_closedir(nullptr), 0);
	EXPECT_EQ(directory_from(nullptr), nullptr);
}

}	// namespace
