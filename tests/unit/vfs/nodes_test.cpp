// Node reference counts, the base-class defaults and the memory disk.
#include "vfs_fixture.h"

#include <string>

#include "gpt/loader_object.h"

using test::LinkNode;
using test::TestDirectory;

namespace {

// Checks nodes directly, without descriptors or paths: how references are counted, what the base
// classes answer when a method is not overridden, and how the memory disk reads and names itself.
// Nodes start with one reference that belongs to their creator, so each test ends by releasing
// what it made. The registry of live nodes shows whether a Release really deleted one.
class NodesTest : public test::VfsTest {};


TEST_F(NodesTest, ReleaseDeletesOnTheLastReference)
{
	LinkNode* node = new LinkNode("x");
	EXPECT_EQ(node->References(), 1);
	EXPECT_EQ(node->Acquire(), STATUS_OK);
	// Release returns 0 while references remain and 1 when it has deleted the node. After that,
	// only the pointer's value is used, as a key in the registry.
	EXPECT_EQ(node->Release(), 0);
	EXPECT_EQ(node->References(), 1);
	EXPECT_EQ(test::vfs_test_nodes().count(node), 1u);
	EXPECT_EQ(node->Release(), 1);
	EXPECT_EQ(test::vfs_test_nodes().count(node), 0u);
}


TEST_F(NodesTest, OpenAndCloseHoldOneReference)
{
	LinkNode* node = new LinkNode("x");
	// An arbitrary marker, never dereferenced: the base Open must leave the cookie alone.
	void* cookie = (void*)0x1234;
	EXPECT_EQ(node->Open(&cookie, kQueltOpenReadOnly), STATUS_OK);
	EXPECT_EQ(cookie, (void*)0x1234);
	EXPECT_EQ(node->References(), 2);
	EXPECT_EQ(node->Close(cookie), 0);
	EXPECT_EQ(node->References(), 1);
	node->Release();
}


TEST_F(NodesTest, BaseDefaults)
{
	MemoryDisk* disk = test::new_loader_object<MemoryDisk>(
		(const uint8*)"abc", (off_t)3, "d");
	char buffer[8];
	EXPECT_EQ(disk->ReadLink(buffer, sizeof(buffer)), STATUS_BAD_VALUE);
	file_map_run runs[1];
	int32 count = 1;
	EXPECT_EQ(disk->GetFileMap(runs, &count), STATUS_ERROR);
	EXPECT_EQ(disk->Type(), 0);
	EXPECT_EQ(disk->Inode(), 0u);
	EXPECT_EQ(disk->BlockSize(), 512u);
	disk->Release();

	TestDirectory* directory = new TestDirectory("dir");
	EXPECT_EQ(directory->Type(), kQueltTypeDirectory);
	EXPECT_EQ(directory->ReadAt(nullptr, 0, buffer, 1), STATUS_ERROR);
	EXPECT_EQ(directory->WriteAt(nullptr, 0, buffer, 1), STATUS_ERROR);
	Node* node;
	// The qualified call goes past the override in TestDirectory and reaches the base version.
	EXPECT_EQ(directory->Directory::CreateFile("f", 0644, &node),
		STATUS_READ_ONLY_DEVICE);
	directory->Release();
}


TEST_F(NodesTest, StatFillsModeSizeAndInodeOnly)
{
	test::MemoryFile* file = new test::MemoryFile("f", "12345", 42);
	quelt_stat info;
	// A fill pattern, so that a field which Stat does not set, such as st_dev, can be seen to keep
	// its old value.
	memset(&info, 0x5a, sizeof(info));
	int32 device = info.st_dev;
	// The loader's Stat fills the loader's record, which quelt_stat mirrors.
	void* record = &info;
	file->Stat(*static_cast<struct stat*>(record));
	EXPECT_EQ(info.st_mode, (uint32)kQueltTypeFile);
	EXPECT_EQ(info.st_size, 5);
	EXPECT_EQ(info.st_ino, 42u);
	EXPECT_EQ(info.st_dev, device);
	file->Release();
}


// `bytes` is what the zeroed buffer must hold afterwards; "" means that nothing was stored at its
// start.
struct DiskReadCase {
	off_t pos;
	size_t size;
	ssize_t result;
	const char* bytes;
};


TEST_F(NodesTest, MemoryDiskReads)
{
	static const char kData[] = "0123456789";
	MemoryDisk* disk = test::new_loader_object<MemoryDisk>(
		(const uint8*)kData, (off_t)10, "disk");
	// At 8 only 2 of the 4 bytes remain before the end at 10. Reading at or past the end gives 0,
	// but a negative position is an error.
	const DiskReadCase cases[] = {
		{0, 4, 4, "0123"},
		{8, 4, 2, "89"},
		{10, 4, 0, ""},
		{11, 4, 0, ""},
		{-1, 4, STATUS_BAD_VALUE, ""},
		{3, 0, 0, ""},
	};
	for (const DiskReadCase& c : cases) {
		char buffer[16] = {};
		EXPECT_EQ(disk->ReadAt(nullptr, c.pos, buffer, c.size), c.result)
			<< "pos " << c.pos;
		EXPECT_STREQ(buffer, c.bytes) << "pos " << c.pos;
	}
	EXPECT_EQ(disk->WriteAt(nullptr, 0, "x", 1), STATUS_NOT_ALLOWED);
	EXPECT_EQ(disk->Size(), 10);
	disk->Release();
}


TEST_F(NodesTest, MemoryDiskNames)
{
	std::string longName(100, 'n');
	MemoryDisk* disk = test::new_loader_object<MemoryDisk>(
		(const uint8*)"", (off_t)0, longName.c_str());
	char buffer[128];
	EXPECT_EQ(disk->GetName(nullptr, 10), STATUS_BAD_VALUE);
	EXPECT_EQ(disk->GetName(buffer, sizeof(buffer)), STATUS_OK);
	// The 100-byte name is kept to 63 bytes. A 5-byte buffer then gets 4 of them and the
	// terminating null.
	EXPECT_EQ(std::string(buffer), std::string(63, 'n'));
	EXPECT_EQ(disk->GetName(buffer, 5), STATUS_OK);
	EXPECT_STREQ(buffer, "nnnn");
	disk->Release();
}

}	// namespace
