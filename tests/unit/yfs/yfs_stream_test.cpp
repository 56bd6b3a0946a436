// YFS data streams: direct, indirect and double-indirect runs, partial
// reads, symbolic links, names from the small-data region, node kinds.
#include "yfs/yfs_test_fixture.h"

#include <boot/partitions/BlockCache.h>

#include <functional>

using namespace yfstest;

namespace {

const uint64_t kFileBlock = 400;

class YfsStreamTest : public YfsTest {
protected:
	void SetUp() override
	{
		YfsTest::SetUp();
		WriteRoot({{"file", kFileBlock}});
	}

	// Writes `data` into the runs in order and returns the inode with
	// its direct runs and max_direct_range set.
	Inode FileOver(const std::vector<DiskRun>& runs, const std::string& data)
	{
		Inode inode = fImage.NewInode(kFileBlock, 0x81A4, kRootBlock, "file");
		size_t done = 0;
		for (size_t i = 0; i < runs.size(); i++) {
			uint64_t block = (uint64_t(runs[i].group) << kAGShift)
				+ runs[i].start;
			size_t bytes = std::min<size_t>(runs[i].length * kBlockSize,
				data.size() - done);
			fImage.Disk().Write(fImage.Offset(block), data.data() + done,
				bytes);
			done += bytes;
			if (i < 12) {
				inode.direct[i] = runs[i];
				inode.maxDirect += runs[i].length * kBlockSize;
			}
		}
		inode.size = data.size();
		return inode;
	}

	YFS::Stream StreamOf(uint64_t block)
	{
		YFS::Volume* volume = Mount();
		EXPECT_EQ(volume->InitCheck(), STATUS_OK);
		return YFS::Stream(*volume, block);
	}
};

}	// namespace

TEST_F(YfsStreamTest, DirectRangeThenIndirect)
{
	// Direct runs in three groups, then two runs listed by the indirect
	// block; the file ends inside the second of them.
	std::vector<DiskRun> runs = {{1, 10, 2}, {5, 0, 3}, {2, 255, 1}, {7, 4, 2},
		{3, 100, 1}};
	std::string data = pattern(6 * kBlockSize + 2 * kBlockSize + 500, 1);
	Inode inode = FileOver(runs, data);
	inode.direct[3] = DiskRun();
	inode.direct[4] = DiskRun();
	inode.maxDirect = 6 * kBlockSize;
	inode.indirect = fImage.RunOf(1000, 1);
	fImage.Disk().PutRun(fImage.Offset(1000), runs[3]);
	fImage.Disk().PutRun(fImage.Offset(1000) + 8, runs[4]);
	inode.maxIndirect = 9 * kBlockSize;
	fImage.WriteInode(kFileBlock, inode);

	YFS::Stream stream = StreamOf(kFileBlock);
	ASSERT_EQ(stream.InitCheck(), STATUS_OK);
	YFS::block_run run;
	off_t offset;
	ASSERT_EQ(stream.FindBlockRun(6 * kBlockSize - 1, run, offset), STATUS_OK);
	EXPECT_EQ(run.allocation_group, 2);
	EXPECT_EQ(offset, 5 * kBlockSize);
	ASSERT_EQ(stream.FindBlockRun(6 * kBlockSize, run, offset), STATUS_OK);
	EXPECT_EQ(run.allocation_group, 7);
	EXPECT_EQ(offset, 6 * kBlockSize);
	ASSERT_EQ(stream.FindBlockRun(8 * kBlockSize, run, offset), STATUS_OK);
	EXPECT_EQ(run.allocation_group, 3);

	// Exactly the direct range, then one byte more.
	std::string buffer(data.size() + 10, '\0');
	size_t length = 6 * kBlockSize;
	ASSERT_EQ(stream.ReadAt(0, (uint8*)&buffer[0], &length), STATUS_OK);
	EXPECT_EQ(buffer.substr(0, length), data.substr(0, 6 * kBlockSize));
	length = 1;
	ASSERT_EQ(stream.ReadAt(6 * kBlockSize, (uint8*)&buffer[0], &length),
		STATUS_OK);
	EXPECT_EQ(buffer[0], data[6 * kBlockSize]);

	NodeReference file(Lookup("file"));
	ASSERT_NE(file.get(), nullptr);
	EXPECT_EQ(file->Size(), (off_t)data.size());
	EXPECT_EQ(ReadAll(file.get(), 3000), data);
	EXPECT_EQ(ReadAll(file.get(), 1 << 20), data);
}

TEST_F(YfsStreamTest, ReadsAcrossRunsTouchOnlyPartialBlocksTwice)
{
	std::vector<DiskRun> runs = {{1, 0, 4}, {3, 8, 4}, {6, 2, 4}};
	std::string data = pattern(12 * kBlockSize, 2);
	fImage.WriteInode(kFileBlock, FileOver(runs, data));
	YFS::Stream stream = StreamOf(kFileBlock);
	// The reads the stream issues, not what the device cache makes of them.
	block_cache_set_enabled(false);

	struct {
		off_t pos;
		size_t length;
		uint64_t reads;
	} cases[] = {
		// Middle of run 1 to the middle of run 3: the first partial block,
		// the rest of run 1, run 2 whole, run 3's whole blocks, the last
		// partial block.
		{1500, 9 * kBlockSize + 100, 5},
		{0, 12 * kBlockSize, 3},
		{4 * kBlockSize, 4 * kBlockSize, 1},
		{100, 10, 1},
		{kBlockSize - 1, 2, 2},
		{12 * kBlockSize - 7, 100, 1},
	};
	for (const auto& testCase : cases) {
		SCOPED_TRACE(testCase.pos);
		std::string buffer(testCase.length, '\0');
		size_t length = testCase.length;
		fImage.Disk().ResetReads();
		ASSERT_EQ(stream.ReadAt(testCase.pos, (uint8*)&buffer[0], &length),
			STATUS_OK);
		std::string expected = data.substr(testCase.pos, testCase.length);
		EXPECT_EQ(length, expected.size());
		EXPECT_EQ(buffer.substr(0, length), expected);
		EXPECT_EQ(fImage.Disk().Reads(), testCase.reads);
	}

	size_t length = 10;
	uint8 byte;
	EXPECT_EQ(stream.ReadAt(-1, &byte, &length), STATUS_BAD_VALUE);
	EXPECT_EQ(length, 10u);
	EXPECT_EQ(stream.ReadAt(12 * kBlockSize, &byte, &length), STATUS_OK);
	EXPECT_EQ(length, 0u);
	block_cache_set_enabled(true);
}

TEST_F(YfsStreamTest, ZeroDirectRunEndsTheStream)
{
	std::string data = pattern(3 * kBlockSize, 3);
	Inode inode = FileOver({{1, 0, 1}, {1, 5, 1}, {1, 9, 1}}, data);
	inode.direct[1] = DiskRun();
	fImage.WriteInode(kFileBlock, inode);
	YFS::Stream stream = StreamOf(kFileBlock);

	std::string buffer(data.size(), '\0');
	size_t length = data.size();
	EXPECT_EQ(stream.ReadAt(0, (uint8*)&buffer[0], &length), STATUS_BAD_VALUE);
	EXPECT_EQ(length, kBlockSize);
	EXPECT_EQ(buffer.substr(0, length), data.substr(0, kBlockSize));
	YFS::block_run run;
	off_t offset;
	EXPECT_EQ(stream.FindBlockRun(2 * kBlockSize, run, offset),
		STATUS_ENTRY_NOT_FOUND);

	NodeReference file(Lookup("file"));
	char byte;
	EXPECT_EQ(file->ReadAt(nullptr, kBlockSize, &byte, 1), STATUS_BAD_VALUE);
}

TEST_F(YfsStreamTest, IndirectBlocksAndTheirEnd)
{
	// Two indirect blocks: the first lists two runs and a zero run, which
	// ends that block; the walk goes on in the second.
	std::vector<DiskRun> runs = {{1, 0, 1}, {2, 0, 2}, {2, 50, 1}, {4, 0, 3}};
	std::string data = pattern(7 * kBlockSize, 4);
	Inode inode = FileOver(runs, data);
	for (int i = 0; i < 12; i++)
		inode.direct[i] = DiskRun();
	inode.direct[0] = runs[0];
	inode.maxDirect = kBlockSize;
	inode.indirect = fImage.RunOf(1000, 2);
	fImage.Disk().PutRun(fImage.Offset(1000), runs[1]);
	fImage.Disk().PutRun(fImage.Offset(1000) + 8, runs[2]);
	fImage.Disk().PutRun(fImage.Offset(1001), runs[3]);
	inode.maxIndirect = 7 * kBlockSize;
	inode.size = 8 * kBlockSize;
	fImage.WriteInode(kFileBlock, inode);

	YFS::Stream stream = StreamOf(kFileBlock);
	std::string buffer(8 * kBlockSize, '\0');
	size_t length = buffer.size();
	EXPECT_EQ(stream.ReadAt(0, (uint8*)&buffer[0], &length), STATUS_BAD_VALUE);
	EXPECT_EQ(length, 7 * kBlockSize);
	EXPECT_EQ(buffer.substr(0, length), data);
	YFS::block_run run;
	off_t offset;
	EXPECT_EQ(stream.FindBlockRun(7 * kBlockSize, run, offset), STATUS_ERROR);

	inode.indirect = DiskRun();
	fImage.WriteInode(kFileBlock, inode);
	YFS::Stream noIndirect = StreamOf(kFileBlock);
	EXPECT_EQ(noIndirect.FindBlockRun(kBlockSize, run, offset), STATUS_ERROR);
}

TEST_F(YfsStreamTest, IndirectRangeAtTheEndOfOffsetsIsRefused)
{
	// The running offset of the indirect walk starts at max_direct_range;
	// one near the largest offset must not wrap it.
	Inode inode = FileOver({{1, 0, 1}}, pattern(kBlockSize, 6));
	inode.maxDirect = INT64_MAX - kBlockSize;
	inode.size = INT64_MAX;
	inode.indirect = fImage.RunOf(1000, 1);
	fImage.Disk().PutRun(fImage.Offset(1000), DiskRun{2, 0, 4});
	fImage.WriteInode(kFileBlock, inode);

	YFS::Stream stream = StreamOf(kFileBlock);
	YFS::block_run run;
	off_t offset;
	EXPECT_EQ(stream.FindBlockRun(INT64_MAX - 1, run, offset),
		STATUS_BAD_DATA);
	EXPECT_EQ(stream.FindBlockRun(INT64_MAX - kBlockSize, run, offset),
		STATUS_BAD_DATA);
}

namespace {

// Double-indirect streams on a volume of 8 KiB blocks in groups of
// 65536: every run there is L = 4 blocks long, one array of runs covers
// 4 * 1024 * 32 KiB = 128 MiB.
const uint32_t kBigBlock = 8192;
const int64_t kRunBytes = 4 * kBigBlock;
const int64_t kArrayBytes = 4 * 1024 * kRunBytes;
const int64_t kDoubleStart = kBigBlock;

class YfsDoubleIndirectTest : public YfsTest {
protected:
	YfsDoubleIndirectTest() : fBig(kBigBlock, 16, 3 * 65536) {}

	void SetUp() override
	{
		YfsTest::SetUp();
		fBig.WriteSuperBlock(fBig.DefaultSuperBlock(10));
		TreeNode leaf;
		leaf.keys = {".", "..", "big"};
		leaf.values = {10, 10, 20};
		fBig.WriteDirectory(10, 10, "", 12, 1024, {leaf});

		fInode = fBig.NewInode(20, 0x81A4, 10, "big");
		fInode.direct[0] = fBig.RunOf(30, 1);
		fInode.maxDirect = fInode.maxIndirect = kDoubleStart;
		fInode.doubleIndirect = fBig.RunOf(100, 4);
		fInode.maxDouble = kDoubleStart + 4096 * kArrayBytes;
		fInode.size = fInode.maxDouble;
	}

	// Places data run k of array `index` at a fresh block and marks the
	// 64 bytes at `within` inside it.
	uint64_t Place(int64_t index, int64_t k, int64_t within,
		uint16_t arrayLength = 4, uint16_t dataLength = 4)
	{
		uint64_t array = ArrayBlock(index, arrayLength);
		uint64_t data = fNextBlock;
		fNextBlock += 4;
		fBig.Disk().PutRun(fBig.Offset(array) + 8 * k,
			fBig.RunOf(data, dataLength));
		std::string mark = pattern(64, index * 7919 + k);
		fBig.Disk().Write(fBig.Offset(data) + within, mark.data(), 64);
		return data;
	}

	uint64_t ArrayBlock(int64_t index, uint16_t length)
	{
		auto known = fArrays.find(index);
		if (known != fArrays.end())
			return known->second;
		uint64_t block = fNextBlock;
		fNextBlock += 4;
		fBig.Disk().PutRun(fBig.Offset(100) + 8 * index,
			fBig.RunOf(block, length));
		fArrays[index] = block;
		return block;
	}

	YFS::Stream StreamNow()
	{
		fBig.WriteInode(20, fInode);
		YFS::Volume* volume = Mount(fBig);
		EXPECT_EQ(volume->InitCheck(), STATUS_OK);
		return YFS::Stream(*volume, 20);
	}

	Image fBig;
	Inode fInode;
	uint64_t fNextBlock = 200;
	std::map<int64_t, uint64_t> fArrays;
};

}	// namespace

TEST_F(YfsDoubleIndirectTest, PositionsFarPastTwoGiB)
{
	struct {
		int64_t index;
		int64_t k;
	} cases[] = {
		{0, 0}, {15, 4095}, {16, 5}, {31, 4000}, {33, 1024}, {1030, 2049},
		{4095, 4095},
	};
	const int64_t kWithin = 12345;
	for (const auto& testCase : cases)
		Place(testCase.index, testCase.k, kWithin);
	YFS::Stream stream = StreamNow();

	for (const auto& testCase : cases) {
		SCOPED_TRACE(testing::Message() << testCase.index << "/" << testCase.k);
		off_t pos = kDoubleStart + testCase.index * kArrayBytes
			+ testCase.k * kRunBytes + kWithin;
		YFS::block_run run;
		off_t offset;
		ASSERT_EQ(stream.FindBlockRun(pos, run, offset), STATUS_OK);
		EXPECT_EQ(offset, pos - kWithin);
		std::string buffer(64, '\0');
		size_t length = 64;
		ASSERT_EQ(stream.ReadAt(pos, (uint8*)&buffer[0], &length), STATUS_OK);
		EXPECT_EQ(buffer, pattern(64, testCase.index * 7919 + testCase.k));
	}
}

TEST_F(YfsDoubleIndirectTest, IndexesOutsideTheirRunsAreRefused)
{
	Place(0, 0, 0);
	Place(1, 2100, 0, 2);		// array of 2 blocks: k in block 2 is outside
	Place(2, 7, 0, 4, 1);		// data run of one block
	fBig.Disk().PutRun(fBig.Offset(100) + 8 * 3, {99, 0, 4});	// bad group
	YFS::Stream stream = StreamNow();

	YFS::block_run run;
	off_t offset;
	ASSERT_EQ(stream.FindBlockRun(kDoubleStart, run, offset), STATUS_OK);
	off_t outsideArray = kDoubleStart + kArrayBytes + 2100 * kRunBytes;
	EXPECT_EQ(stream.FindBlockRun(outsideArray, run, offset), STATUS_BAD_DATA);
	off_t shortRun = kDoubleStart + 2 * kArrayBytes + 7 * kRunBytes;
	EXPECT_EQ(stream.FindBlockRun(shortRun, run, offset), STATUS_OK);
	EXPECT_EQ(stream.FindBlockRun(shortRun + kBigBlock, run, offset),
		STATUS_BAD_DATA);
	EXPECT_EQ(stream.FindBlockRun(kDoubleStart + 3 * kArrayBytes, run, offset),
		STATUS_BAD_DATA);
	EXPECT_EQ(stream.FindBlockRun(fInode.maxDouble, run, offset),
		STATUS_ENTRY_NOT_FOUND);

	// A double-indirect run of one block holds 1024 arrays; index 1024 would
	// lie past it.
	fInode.doubleIndirect = fBig.RunOf(100, 1);
	YFS::Stream shorter = StreamNow();
	EXPECT_EQ(shorter.FindBlockRun(kDoubleStart + 1024LL * 1024 * 1024 * 8
		/ 4 / 4 * 4, run, offset), STATUS_BAD_DATA);

	// Length 0 would divide by zero.
	fInode.doubleIndirect = fBig.RunOf(100, 0);
	YFS::Stream empty = StreamNow();
	EXPECT_EQ(empty.FindBlockRun(kDoubleStart, run, offset), STATUS_BAD_DATA);
	std::string buffer(10, '\0');
	size_t length = 10;
	EXPECT_EQ(empty.ReadAt(kDoubleStart, (uint8*)&buffer[0], &length),
		STATUS_BAD_VALUE);
	EXPECT_EQ(length, 0u);
}

// A volume of 3000 blocks at the start of a disk of 4096: the blocks behind
// it hold other bytes, which no run may reach. Group 11 is the last one and
// ends at block 3000, inside its 256; group 12 does not exist.
class YfsRunBoundsTest : public YfsStreamTest {
protected:
	static constexpr uint64_t kVolumeBlocks = 3000;
	static constexpr uint64_t kForeignBlock = 3100;

	void SetUp() override
	{
		YfsStreamTest::SetUp();
		WriteRoot({{"dir", kDirBlock}, {"file", kFileBlock}});
		SuperBlock super = fImage.DefaultSuperBlock(kRootBlock);
		super.numBlocks = kVolumeBlocks;
		super.numAGs = 12;
		fImage.WriteSuperBlock(super);
		fForeign = pattern((kNumBlocks - kVolumeBlocks) * kBlockSize, 9);
		fImage.Disk().Write(fImage.Offset(kVolumeBlocks), fForeign.data(),
			fForeign.size());
	}

	// A one-block file whose first block lies inside the volume.
	Inode SmallFile()
	{
		std::string data = pattern(kBlockSize, 3);
		fImage.Disk().Write(fImage.Offset(266), data.data(), data.size());
		Inode inode = fImage.NewInode(kFileBlock, 0x81A4, kRootBlock, "file");
		inode.direct[0] = DiskRun{1, 10, 1};
		inode.maxDirect = kBlockSize;
		inode.size = kBlockSize;
		return inode;
	}

	static constexpr uint64_t kDirBlock = 420;
	std::string fForeign;
};

TEST_F(YfsRunBoundsTest, DataRunsBehindTheVolumeAreRefused)
{
	const struct {
		const char* what;
		DiskRun run;
	} cases[] = {
		{"group equal to the group count", {12, 28, 1}},
		{"last group, behind the last block", {11, 234, 1}},
		{"last group, across the last block", {11, 180, 10}},
	};
	for (const auto& testCase : cases) {
		SCOPED_TRACE(testCase.what);
		Inode inode = SmallFile();
		inode.direct[0] = testCase.run;
		inode.maxDirect = inode.size = testCase.run.length * kBlockSize;
		fImage.WriteInode(kFileBlock, inode);
		fVolume.reset();

		NodeReference file(Lookup("file"));
		ASSERT_NE(file.get(), nullptr);
		std::string buffer(inode.size, '\0');
		EXPECT_EQ(file->ReadAt(nullptr, 0, &buffer[0], buffer.size()),
			STATUS_BAD_VALUE);
		EXPECT_EQ(buffer.find(fForeign.substr(0, 16)), std::string::npos);
	}
}

TEST_F(YfsRunBoundsTest, RunArraysBehindTheVolumeAreRefused)
{
	// The second block of the file is found through an array of runs that
	// lies behind the volume, and that array points back inside it.
	std::string second = pattern(kBlockSize, 5);
	fImage.Disk().Write(fImage.Offset(286), second.data(), second.size());
	const struct {
		const char* what;
		bool doubleIndirect;
	} cases[] = {
		{"indirect", false},
		{"double indirect", true},
	};
	for (const auto& testCase : cases) {
		SCOPED_TRACE(testCase.what);
		Inode inode = SmallFile();
		inode.size = 2 * kBlockSize;
		inode.maxIndirect = kBlockSize;
		fImage.Disk().PutRun(fImage.Offset(kForeignBlock), DiskRun{1, 30, 1});
		if (testCase.doubleIndirect) {
			// The top array's entry names the second-level array, whose
			// entry names the data run.
			fImage.Disk().PutRun(fImage.Offset(276), DiskRun{1, 30, 1});
			fImage.Disk().PutRun(fImage.Offset(kForeignBlock),
				DiskRun{1, 20, 1});
			inode.doubleIndirect = fImage.RunOf(kForeignBlock, 1);
			inode.maxDouble = kBlockSize + 128 * kBlockSize;
		} else {
			inode.indirect = fImage.RunOf(kForeignBlock, 1);
			inode.maxIndirect = 2 * kBlockSize;
		}
		fImage.WriteInode(kFileBlock, inode);
		fVolume.reset();

		NodeReference file(Lookup("file"));
		ASSERT_NE(file.get(), nullptr);
		char byte = 0;
		EXPECT_EQ(file->ReadAt(nullptr, kBlockSize, &byte, 1),
			STATUS_BAD_VALUE);
		// The same layout inside the volume reads: only the bound refuses.
		fImage.Disk().PutRun(fImage.Offset(kFileBlock) + (testCase.doubleIndirect
			? kInDouble : kInIndirect), DiskRun{1, 40, 1});
		fImage.Disk().PutRun(fImage.Offset(296), testCase.doubleIndirect
			? DiskRun{1, 20, 1} : DiskRun{1, 30, 1});
		fVolume.reset();
		NodeReference inside(Lookup("file"));
		ASSERT_NE(inside.get(), nullptr);
		EXPECT_EQ(inside->ReadAt(nullptr, kBlockSize, &byte, 1), 1);
		EXPECT_EQ(byte, second[0]);
	}
}

TEST_F(YfsRunBoundsTest, TreeNodesBehindTheVolumeAreRefused)
{
	fImage.WriteFile(430, kDirBlock, "x", 440, "content");
	TreeNode leaf;
	leaf.keys = {".", "..", "x"};
	leaf.values = {int64_t(kDirBlock), int64_t(kRootBlock), 430};
	for (uint64_t treeBlock : {uint64_t(450), kForeignBlock}) {
		SCOPED_TRACE(treeBlock);
		fImage.WriteDirectory(kDirBlock, kRootBlock, "dir", treeBlock, 1024,
			{leaf});
		fVolume.reset();
		NodeReference dir(Lookup("dir"));
		ASSERT_NE(dir.get(), nullptr);
		Node* entry = static_cast<Directory*>(dir.get())
			->LookupDontTraverse("x");
		NodeReference found(entry);
		EXPECT_EQ(entry != nullptr, treeBlock < kVolumeBlocks);
	}
}

TEST_F(YfsStreamTest, SymbolicLinks)
{
	const uint64_t kShort = 410, kLong = 420, kOpen = 430;
	WriteRoot({{"file", kFileBlock}, {"long", kLong}, {"open", kOpen},
		{"short", kShort}});
	Inode shortLink = fImage.NewInode(kShort, 0xA1FF, kRootBlock, "short");
	shortLink.shortLink = "../some/target";
	fImage.WriteInode(kShort, shortLink);

	std::string target = "/" + pattern(0, 0) + std::string(300, 'x') + "/end";
	Inode longLink = FileOver({{2, 0, 1}}, target);
	longLink.inodeNum = fImage.RunOf(kLong);
	longLink.mode = 0xA1FF;
	longLink.flags |= 0x40;
	fImage.WriteInode(kLong, longLink);

	// A short target without its NUL before the size field.
	Inode open = fImage.NewInode(kOpen, 0xA1FF, kRootBlock, "open");
	open.shortLink = std::string(136, 'o');
	open.size = 0x0101010101010101LL;
	fImage.WriteInode(kOpen, open);

	char buffer[1024];
	NodeReference node(Lookup("short"));
	ASSERT_NE(node.get(), nullptr);
	EXPECT_EQ(node->Type(), 0xA000);
	EXPECT_EQ(node->ReadLink(buffer, sizeof(buffer)), STATUS_OK);
	EXPECT_STREQ(buffer, "../some/target");
	EXPECT_EQ(node->ReadLink(buffer, 5), STATUS_OK);
	EXPECT_STREQ(buffer, "../s");
	EXPECT_EQ(node->ReadAt(nullptr, 0, buffer, 10), STATUS_NOT_ALLOWED);
	EXPECT_EQ(node->WriteAt(nullptr, 0, buffer, 10), STATUS_NOT_ALLOWED);

	NodeReference longNode(Lookup("long"));
	ASSERT_NE(longNode.get(), nullptr);
	EXPECT_EQ(longNode->ReadLink(buffer, sizeof(buffer)), STATUS_OK);
	EXPECT_EQ(std::string(buffer), target);
	EXPECT_EQ(longNode->ReadLink(buffer, 100), STATUS_OK);
	EXPECT_EQ(std::string(buffer), target.substr(0, 99));

	NodeReference openNode(Lookup("open"));
	ASSERT_NE(openNode.get(), nullptr);
	EXPECT_EQ(openNode->ReadLink(buffer, sizeof(buffer)), STATUS_BAD_DATA);
}

TEST_F(YfsStreamTest, NamesFromTheSmallDataRegion)
{
	const uint64_t kOther = 410, kRunaway = 420, kNone = 430;
	WriteRoot({{"file", kFileBlock}, {"none", kNone}, {"other", kOther},
		{"runaway", kRunaway}});
	fImage.WriteFile(kFileBlock, kRootBlock, "file", 500, "data");

	// Another entry first; the name entry follows it.
	Inode other = fImage.NewInode(kOther, 0x81A4, kRootBlock, "");
	fImage.WriteInode(kOther, other);
	size_t next = fImage.WriteSmallData(kOther, 232, 0x12345678, "attr",
		std::string(40, 'a'));
	fImage.WriteSmallData(kOther, next, 0x43535452, "\x13", "other name");

	// An entry whose data would run past the inode block.
	Inode runaway = fImage.NewInode(kRunaway, 0x81A4, kRootBlock, "");
	fImage.WriteInode(kRunaway, runaway);
	next = fImage.WriteSmallData(kRunaway, 232, 1, "x", std::string(700, 'r'));
	fImage.Disk().Put16(fImage.Offset(kRunaway) + 232 + 6, 60000);

	Inode none = fImage.NewInode(kNone, 0x81A4, kRootBlock, "");
	fImage.WriteInode(kNone, none);

	char name[256];
	NodeReference file(Lookup("file"));
	EXPECT_EQ(file->GetName(name, sizeof(name)), STATUS_OK);
	EXPECT_STREQ(name, "file");
	EXPECT_EQ(file->GetName(name, 3), STATUS_OK);
	EXPECT_STREQ(name, "fi");
	NodeReference otherNode(Lookup("other"));
	EXPECT_EQ(otherNode->GetName(name, sizeof(name)), STATUS_OK);
	EXPECT_STREQ(name, "other name");
	NodeReference runawayNode(Lookup("runaway"));
	EXPECT_EQ(runawayNode->GetName(name, sizeof(name)), STATUS_ERROR);
	NodeReference noneNode(Lookup("none"));
	EXPECT_EQ(noneNode->GetName(name, sizeof(name)), STATUS_ERROR);
}

TEST_F(YfsStreamTest, NodeKindsByMode)
{
	struct {
		uint32_t mode;
		int32 type;
	} cases[] = {
		{0x41ED, 0x4000},			// directory
		{0x81A4, 0x8000},			// regular file
		{0xA1FF, 0xA000},			// symbolic link
		{0x61B0, 0x8000},			// block device: not a directory
		{0xC1ED, 0x8000},			// socket: not a directory
		{0x20000000, 0x4000},		// index directory
		{0x08000000 | 0x41ED, 0x4000},	// attribute directory
	};
	for (const auto& testCase : cases) {
		SCOPED_TRACE(testCase.mode);
		TreeNode leaf;
		leaf.keys = {".", ".."};
		leaf.values = {int64_t(kFileBlock), int64_t(kRootBlock)};
		fImage.WriteDirectory(kFileBlock, kRootBlock, "file", 600, 1024,
			{leaf}, -1, testCase.mode);
		fVolume.reset();
		NodeReference node(Lookup("file"));
		ASSERT_NE(node.get(), nullptr);
		EXPECT_EQ(node->Type(), testCase.type);
		EXPECT_EQ(node->Inode(), kFileBlock);
	}
}

TEST_F(YfsStreamTest, FilesAreReadOnly)
{
	fImage.WriteFile(kFileBlock, kRootBlock, "file", 500, "contents");
	NodeReference file(Lookup("file"));
	ASSERT_NE(file.get(), nullptr);
	EXPECT_EQ(file->Type(), 0x8000);
	EXPECT_EQ(file->WriteAt(nullptr, 0, "x", 1), STATUS_READ_ONLY_DEVICE);
	EXPECT_EQ(ReadAll(file.get()), "contents");
}

TEST_F(YfsStreamTest, InodesMustLieWhereTheirNumberSays)
{
	// A directory entry pointing at an inode that claims another number
	// (0, the root's, or a neighbour's) would give a node whose identity
	// lies: a walk checking inodes for cycles could loop for ever.
	struct {
		const char* what;
		DiskRun number;
		bool found;
	} cases[] = {
		{"its own block", fImage.RunOf(kFileBlock), true},
		{"inode 0", DiskRun{0, 0, 1}, false},
		{"the root's", fImage.RunOf(kRootBlock), false},
		{"the next block", fImage.RunOf(kFileBlock + 1), false},
	};
	for (const auto& testCase : cases) {
		SCOPED_TRACE(testCase.what);
		Inode inode = FileOver({{1, 144, 1}}, "contents");
		inode.inodeNum = testCase.number;
		fImage.WriteInode(kFileBlock, inode);
		fVolume.reset();
		NodeReference node(Lookup("file"));
		EXPECT_EQ(node.get() != nullptr, testCase.found);
		if (node.get() != nullptr) {
			EXPECT_EQ(node->Inode(), kFileBlock);
		}
	}
}

TEST_F(YfsStreamTest, StreamsLargerThanTheVolumeAreRefused)
{
	// Aliased runs can make a few blocks look like a terabyte; reading
	// that would never end. The volume holds kNumBlocks * kBlockSize bytes.
	const int64_t kVolumeBytes = kNumBlocks * kBlockSize;
	struct {
		int64_t size;
		uint32_t mode;
		uint32_t flags;
		bool found;
	} cases[] = {
		{kVolumeBytes, 0x81A4, 0x1, true},
		{kVolumeBytes + 1, 0x81A4, 0x1, false},
		{1LL << 40, 0x81A4, 0x1, false},
		{-1, 0x81A4, 0x1, false},
		{1LL << 40, 0x41ED, 0x1, false},
		// A long link's target is a stream; a short one's is not.
		{1LL << 40, 0xA1FF, 0x41, false},
		{1LL << 40, 0xA1FF, 0x1, true},
	};
	for (const auto& testCase : cases) {
		SCOPED_TRACE(testing::Message() << testCase.size << " " << std::hex
			<< testCase.mode);
		Inode inode = FileOver({{1, 144, 1}}, "contents");
		inode.size = testCase.size;
		inode.mode = testCase.mode;
		inode.flags = testCase.flags;
		fImage.WriteInode(kFileBlock, inode);
		fVolume.reset();
		NodeReference node(Lookup("file"));
		EXPECT_EQ(node.get() != nullptr, testCase.found);
	}
}
