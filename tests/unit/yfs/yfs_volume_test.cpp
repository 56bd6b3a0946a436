// YFS volumes: the superblock checks, the root directory's inode checks,
// identification and mounting through the module record.
#include "yfs/yfs_test_fixture.h"

#include <functional>

using namespace yfstest;

namespace {

struct SuperBlockCase {
	const char* what;
	std::function<void(SuperBlock&)> damage;
};

// Where one changed field would upset another check too, a case adjusts both. A group shift of 17
// makes groups of 131072 blocks, so one group is the matching count for 4096 blocks, and the shift
// itself is what has to be refused.
const SuperBlockCase kRefusedSuperBlocks[] = {
	{"magic1", [](SuperBlock& s) { s.magic1 ^= 1; }},
	{"magic2", [](SuperBlock& s) { s.magic2 ^= 1; }},
	{"magic3", [](SuperBlock& s) { s.magic3 ^= 1; }},
	{"byte order", [](SuperBlock& s) { s.byteOrder = 0x45474942; }},
	{"inode size", [](SuperBlock& s) { s.inodeSize = 2048; }},
	{"shift of size", [](SuperBlock& s) { s.blockShift = 11; }},
	{"block size 512", [](SuperBlock& s) {
		// 2 to the power of 9 is 512, so size and shift agree and the size has to be refused for
		// itself. The same holds for 16384 with 14 and for 4 with 2.
		s.blockSize = s.inodeSize = 512; s.blockShift = 9; }},
	{"block size 16384", [](SuperBlock& s) {
		s.blockSize = s.inodeSize = 16384; s.blockShift = 14; }},
	{"block size 4", [](SuperBlock& s) {
		s.blockSize = s.inodeSize = 4; s.blockShift = 2; }},
	{"block size 0", [](SuperBlock& s) {
		// A shift of 40 is wider than a 32-bit integer, so it has to be checked before anything is
		// shifted by it.
		s.blockSize = s.inodeSize = 0; s.blockShift = 40; }},
	{"no groups", [](SuperBlock& s) { s.numAGs = 0; }},
	{"negative groups", [](SuperBlock& s) { s.numAGs = -16; }},
	{"group shift 0", [](SuperBlock& s) { s.agShift = 0; }},
	{"group shift 17", [](SuperBlock& s) { s.agShift = 17; s.numAGs = 1; }},
	{"group shift 40", [](SuperBlock& s) { s.agShift = 40; s.numAGs = 1; }},
	{"group shift -1", [](SuperBlock& s) { s.agShift = -1; }},
	{"blocks per group 0", [](SuperBlock& s) { s.blocksPerAG = 0; }},
	{"blocks per group < 0", [](SuperBlock& s) { s.blocksPerAG = -1; }},
	{"9 blocks", [](SuperBlock& s) { s.numBlocks = 9; s.numAGs = 1; }},
	{"negative blocks", [](SuperBlock& s) { s.numBlocks = -4096; }},
	{"one group too many", [](SuperBlock& s) { s.numAGs++; }},
	{"one group too few", [](SuperBlock& s) { s.numAGs--; }},
	{"root outside", [](SuperBlock& s) { s.rootDir.group = 1000; }},
	{"root group < 0", [](SuperBlock& s) { s.rootDir.group = -1; }},
};

// The run is written as group, start within the group, and length in blocks.
struct RunCase {
	YFS::block_run run;
	status_t expected;
};

class YfsVolumeTest : public YfsTest {
protected:
	void SetUp() override
	{
		YfsTest::SetUp();
		// Tests start from an image with a valid root directory and then change what they are
		// about.
		WriteRoot();
	}

	static void ExpectRunChecks(const YFS::Volume* volume,
		const std::vector<RunCase>& cases)
	{
		for (const RunCase& testCase : cases) {
			// A failed case prints its run, since the loop gives no other hint which one it was.
			// The remaining cases are still checked.
			EXPECT_EQ(volume->ValidateBlockRun(testCase.run),
				testCase.expected) << testCase.run.allocation_group << ","
				<< testCase.run.start << "," << testCase.run.length;
		}
	}
};

}	// namespace

TEST_F(YfsVolumeTest, ValidVolumeIsIdentifiedAndMounted)
{
	boot::Partition* partition = Partition(fImage);
	EXPECT_FLOAT_EQ(gYFSFileSystemModule.identify_file_system(partition),
		0.8f);
	EXPECT_STREQ(gYFSFileSystemModule.module_name, "file_systems/yfs/v1");
	EXPECT_STREQ(gYFSFileSystemModule.pretty_name, "YFS Filesystem");

	Directory* root = nullptr;
	ASSERT_EQ(gYFSFileSystemModule.get_file_system(partition, &root),
		STATUS_OK);
	ASSERT_NE(root, nullptr);
	char name[64];
	EXPECT_EQ(root->GetName(name, sizeof(name)), STATUS_OK);
	// The root directory answers with the name of the volume.
	EXPECT_STREQ(name, "Test Volume");
	EXPECT_EQ(root->Inode(), kRootBlock);
	// The type is the file format part of the mode, without permission bits.
	EXPECT_EQ(root->Type(), 0x4000);
	// The mount handed over a reference to the root, which the caller has to give back.
	root->Release();
}

TEST_F(YfsVolumeTest, RefusedSuperBlocks)
{
	for (const SuperBlockCase& testCase : kRefusedSuperBlocks) {
		SCOPED_TRACE(testCase.what);
		// Starting from the default superblock keeps the damage of one case out of the next.
		SuperBlock super = fImage.DefaultSuperBlock(kRootBlock);
		testCase.damage(super);
		fImage.WriteSuperBlock(super);
		boot::Partition* partition = Partition(fImage);
		EXPECT_EQ(gYFSFileSystemModule.identify_file_system(partition), 0.0f);
		Directory* root = nullptr;
		EXPECT_EQ(gYFSFileSystemModule.get_file_system(partition, &root),
			STATUS_ERROR);
		// A failed mount must leave the caller's pointer as it was, so nothing is there to be
		// released.
		EXPECT_EQ(root, nullptr);
	}
}

TEST_F(YfsVolumeTest, GroupCountFollowsBlockCount)
{
	// 4096 blocks in groups of 256 make 16; 4097 need a 17th.
	SuperBlock super = fImage.DefaultSuperBlock(kRootBlock);
	EXPECT_EQ(super.numAGs, 16);
	super.numBlocks = 4097;
	super.numAGs = 17;
	fImage.WriteSuperBlock(super);
	EXPECT_EQ(Mount()->InitCheck(), STATUS_OK);
}

TEST_F(YfsVolumeTest, IdentifyClosesItsDescriptor)
{
	boot::Partition* partition = Partition(fImage);
	// The number of a descriptor serves as a probe. It is closed at once and so is free again; if
	// identifying the volume left one open, the later open would get a different number.
	int before = open_node(partition, 0);
	ASSERT_GE(before, 0);
	quelt_close(before);
	gYFSFileSystemModule.identify_file_system(partition);
	// The broken magic takes the second call through the refusal, which has to close its
	// descriptor as well.
	SuperBlock super = fImage.DefaultSuperBlock(kRootBlock);
	super.magic1 = 0;
	fImage.WriteSuperBlock(super);
	gYFSFileSystemModule.identify_file_system(partition);
	int after = open_node(partition, 0);
	EXPECT_EQ(after, before);
	quelt_close(after);
}

TEST_F(YfsVolumeTest, UnreadableSuperBlock)
{
	Image tiny(kBlockSize, kAGShift, 1);
	boot::Partition* partition = Partition(tiny);
	// The partition ends at byte 700, inside its only block, so reading the superblock comes up
	// short.
	partition->size = 700;
	EXPECT_EQ(gYFSFileSystemModule.identify_file_system(partition), 0.0f);
	// The partition reads from the local image, which is gone when the test returns, so it must
	// not live on until the fixture's cleanup.
	fPartition.reset();
}

TEST_F(YfsVolumeTest, VolumeNameOfAllThirtyTwoBytes)
{
	SuperBlock super = fImage.DefaultSuperBlock(kRootBlock);
	// 32 characters fill the name field and leave no room for a terminating null, so the reader
	// has to stop by length.
	super.name = std::string(32, 'N');
	fImage.WriteSuperBlock(super);
	YFS::Volume* volume = Mount();
	ASSERT_EQ(volume->InitCheck(), STATUS_OK);
	char name[64];
	ASSERT_EQ(volume->Root()->GetName(name, sizeof(name)), STATUS_OK);
	EXPECT_EQ(std::string(name), std::string(32, 'N'));
	// A volume name is cut to fit and still reported as a success: 5 bytes hold four characters
	// and the null.
	ASSERT_EQ(volume->Root()->GetName(name, 5), STATUS_OK);
	EXPECT_STREQ(name, "NNNN");
}

namespace {

// The expected status is that of the inode's own stream. Mounting reports a plain STATUS_ERROR for
// the same damage.
struct InodeCase {
	const char* what;
	std::function<void(Inode&)> damage;
	status_t expected;
};

// The busy case also breaks the magic, so it passes only if the busy flag is looked at first.
// Groups of 17 and starts of 257 are one past the limits that are still accepted, 16 and 256.
const InodeCase kRefusedInodes[] = {
	{"busy", [](Inode& i) { i.flags |= 0x20; i.magic1 = 0; }, STATUS_BUSY},
	{"magic", [](Inode& i) { i.magic1 ^= 1; }, STATUS_BAD_DATA},
	{"not in use", [](Inode& i) { i.flags = 0; }, STATUS_BAD_DATA},
	{"own run length", [](Inode& i) { i.inodeNum.length = 2; },
		STATUS_BAD_DATA},
	{"inode size", [](Inode& i) { i.inodeSize = 2048; }, STATUS_BAD_DATA},
	{"parent group < 0", [](Inode& i) { i.parent.group = -1; },
		STATUS_BAD_DATA},
	{"parent group", [](Inode& i) { i.parent.group = 17; }, STATUS_BAD_DATA},
	{"parent start", [](Inode& i) { i.parent.start = 257; }, STATUS_BAD_DATA},
	{"parent length", [](Inode& i) { i.parent.length = 0; }, STATUS_BAD_DATA},
	{"attributes group", [](Inode& i) { i.attributes.group = 17; },
		STATUS_BAD_DATA},
	{"attributes start", [](Inode& i) { i.attributes.start = 257; },
		STATUS_BAD_DATA},
};

}	// namespace

TEST_F(YfsVolumeTest, RefusedRootInodes)
{
	for (const InodeCase& testCase : kRefusedInodes) {
		SCOPED_TRACE(testCase.what);
		// WriteRoot() restores the directory, then the inode is replaced by one that maps the same
		// two tree blocks, 2048 bytes, so the damaged field is the sole difference that matters.
		WriteRoot();
		Inode root = fImage.NewInode(kRootBlock, 0x41ED, kRootBlock, "");
		root.direct[0] = fImage.RunOf(kRootTree, 2);
		root.maxDirect = root.size = 2048;
		testCase.damage(root);
		fImage.WriteInode(kRootBlock, root);

		YFS::Volume* volume = Mount();
		EXPECT_EQ(volume->InitCheck(), STATUS_ERROR);
		// The stream is opened directly on the volume that failed to mount, as this is where the
		// exact reason can be read.
		YFS::Stream stream(*volume, kRootBlock);
		EXPECT_EQ(stream.InitCheck(), testCase.expected);
	}
}

TEST_F(YfsVolumeTest, LimitsOfGroupAndStartPass)
{
	// A group equal to the group count and a start of a whole group are
	// still accepted for parent and attributes.
	Inode root = fImage.NewInode(kRootBlock, 0x41ED, kRootBlock, "");
	root.direct[0] = fImage.RunOf(kRootTree, 2);
	root.maxDirect = root.size = 2048;
	root.parent = {16, 256, 1};
	// Attributes may have a run length of 0, while a parent with length 0 is refused.
	root.attributes = {16, 256, 0};
	fImage.WriteInode(kRootBlock, root);
	EXPECT_EQ(Mount()->InitCheck(), STATUS_OK);
}

TEST_F(YfsVolumeTest, RunsEndWithTheVolumeInsideItsLastGroup)
{
	// 4000 blocks: the last of the 16 groups holds only 160 of its 256.
	SuperBlock super = fImage.DefaultSuperBlock(kRootBlock);
	// 15 full groups take 3840 blocks, which leaves 160 for the last. The group count stays at 16,
	// as 4000 / 256 is rounded up.
	super.numBlocks = 4000;
	fImage.WriteSuperBlock(super);
	YFS::Volume* volume = Mount();
	ASSERT_EQ(volume->InitCheck(), STATUS_OK);
	// A run may end exactly at block 160 of the last group: 150 + 10 fits, 155 + 10 does not,
	// although both would fit into a full group.
	ExpectRunChecks(volume, {
		{{15, 150, 10}, STATUS_OK},
		{{15, 159, 1}, STATUS_OK},
		{{15, 155, 10}, STATUS_BAD_DATA},
		{{15, 160, 1}, STATUS_BAD_DATA},
		{{15, 0, 256}, STATUS_BAD_DATA},
	});
}

TEST_F(YfsVolumeTest, BlockRunValidation)
{
	YFS::Volume* volume = Mount();
	ASSERT_EQ(volume->InitCheck(), STATUS_OK);
	// A run must stay inside its group. In group 3, 255 + 1 = 256 is the last end allowed and 255
	// + 2 crosses into group 4, even though those blocks exist on the volume.
	ExpectRunChecks(volume, {
		{{0, 1, 1}, STATUS_OK},
		{{15, 0, 256}, STATUS_OK},
		// Groups count from 0: group 16 of 16 lies behind the volume.
		{{16, 0, 256}, STATUS_BAD_DATA},
		{{16, 0, 1}, STATUS_BAD_DATA},
		{{3, 255, 1}, STATUS_OK},
		{{3, 255, 2}, STATUS_BAD_DATA},
		{{3, 0, 0}, STATUS_BAD_DATA},
		{{-1, 0, 1}, STATUS_BAD_DATA},
		{{17, 0, 1}, STATUS_BAD_DATA},
		{{0, 257, 1}, STATUS_BAD_DATA},
		{{0, 0xFFFF, 0xFFFF}, STATUS_BAD_DATA},
	});
	EXPECT_EQ(volume->ToBlock({3, 7, 1}), 3 * 256 + 7);
	// A run outside the volume has no block number, so callers have to check for -1 before they
	// use the result.
	EXPECT_EQ(volume->ToBlock({16, 0, 1}), -1);
	// The way back from block 775: 775 / 256 gives group 3, the remainder 7 is the start, and the
	// run covers a single block.
	YFS::block_run run = volume->ToBlockRun(3 * 256 + 7);
	EXPECT_EQ(run.allocation_group, 3);
	EXPECT_EQ(run.start, 7);
	EXPECT_EQ(run.length, 1);
}
