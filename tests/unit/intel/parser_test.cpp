// Parsing and validating PC partition tables: primaries, extended chains,
// and the layouts the validation refuses or repairs.
#include <gtest/gtest.h>

#include <boot/memory/heap.h>
#include <boot/stage2.h>
#include <partitioning_systems/intel_partition_map_parser.h>

#include "gpt/gpt_image.h"
#include "gpt/loader_log.h"
#include "gpt/loader_object.h"
#include "intel/mbr_image.h"

using test::MbrImage;


namespace {

// 8 MiB.
const uint64_t kSectors = 16384;

// Each test gets a fresh map to parse into. The heap is set up before the map is made, and the map
// is given up through Release. A test may parse several images into the same map: the counts
// expected after a later parse describe that parse alone.
class IntelParserTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_EQ(heap_init(&fArgs), STATUS_OK);
		fMap = test::new_loader_object<PartitionMap>();
	}

	void TearDown() override
	{
		fMap->Release();
	}

	// The size handed to the parser is the size of the byte vector, so a test places the end of
	// the disk by sizing its image. The block size only changes how the parser is told to count;
	// the image bytes stay the same.
	status_t Parse(const MbrImage& image, uint32 blockSize = 512)
	{
		test::BufferReader reader(image.data);
		PartitionMapParser parser(reader, 0, image.data.size(), blockSize);
		return parser.Parse(nullptr, fMap);
	}

	// Offset and size are in bytes, so callers multiply their sector numbers. The ASSERT for a
	// missing partition leaves only this helper, and the calling test carries on.
	void ExpectPartition(int32 index, uint8 type, off_t offset, off_t size)
	{
		SCOPED_TRACE("partition " + std::to_string(index));
		Partition* partition = fMap->PartitionAt(index);
		ASSERT_NE(partition, nullptr);
		EXPECT_EQ(partition->Type(), type);
		EXPECT_EQ(partition->Offset(), offset);
		EXPECT_EQ(partition->Size(), size);
	}

	stage2_args fArgs = {};
	PartitionMap* fMap = nullptr;
};

}	// namespace


TEST_F(IntelParserTest, Primaries)
{
	MbrImage image(kSectors);
	image.SetPrimary(0, {0x0C, 2048, 4096, true});
	image.SetPrimary(2, {0x83, 6144, 8192});
	// 14336 + 2048 = 16384, so this partition ends exactly where the disk does and must come
	// through uncut.
	image.SetPrimary(3, {0xEB, 14336, 2048});
	ASSERT_EQ(Parse(image), STATUS_OK);

	// Partitions keep the index of their table slot, so the unset slot 1 still counts here and
	// drops out only of the non-empty count.
	EXPECT_EQ(fMap->CountPartitions(), 4);
	EXPECT_EQ(fMap->CountNonEmptyPartitions(), 3);
	ExpectPartition(0, 0x0C, 2048 * 512, 4096 * 512);
	EXPECT_TRUE(fMap->PartitionAt(0)->Active());
	EXPECT_TRUE(fMap->PartitionAt(1)->IsEmpty());
	ExpectPartition(2, 0x83, 6144 * 512, 8192 * 512);
	EXPECT_FALSE(fMap->PartitionAt(2)->Active());
	ExpectPartition(3, 0xEB, 14336 * 512, 2048 * 512);
}


TEST_F(IntelParserTest, EmptyTableAndMissingSignature)
{
	MbrImage image(kSectors);
	ASSERT_EQ(Parse(image), STATUS_OK);
	EXPECT_EQ(fMap->CountNonEmptyPartitions(), 0);

	image.SetPrimary(0, {0x83, 2048, 4096});
	// The last two bytes of the sector hold the boot signature. The entry set just before is a
	// valid one, so the refusal comes from the signature and not from the entry.
	image.data[510] = 0;
	image.data[511] = 0;
	EXPECT_EQ(Parse(image), STATUS_BAD_DATA);
}


TEST_F(IntelParserTest, ProtectiveMbrOfAGptDiskIsLeftAlone)
{
	test::GptImage gpt(kSectors);
	gpt.SetEntry(0, {test::kLinuxDataGUID, 2048, 4095, u"data"});
	gpt.Write();
	test::BufferReader reader(gpt.data);
	PartitionMapParser parser(reader, 0, gpt.data.size(), 512);
	test::clear_loader_log();
	EXPECT_EQ(parser.Parse(nullptr, fMap), STATUS_BAD_DATA);
	// The same status is returned for a missing signature, so only the log message shows that the
	// GPT check made the decision.
	EXPECT_NE(test::loader_log().find("intel: Found GPT signature, ignoring.\n"),
		std::string::npos);
}


// An entry with a type but no length counts as unused, and it does not make the table invalid.
TEST_F(IntelParserTest, SizeZeroEntryIsEmpty)
{
	MbrImage image(kSectors);
	image.SetPrimary(1, {0x83, 2048, 0});
	ASSERT_EQ(Parse(image), STATUS_OK);
	EXPECT_EQ(fMap->CountNonEmptyPartitions(), 0);
}


TEST_F(IntelParserTest, PrimariesAtTheDiskEnd)
{
	MbrImage image(kSectors);
	// Runs past the end: cut. Starts past the end: cleared.
	image.SetPrimary(0, {0x83, 8192, 16384});
	image.SetPrimary(1, {0x83, 20000, 100});
	// The largest values the 32-bit fields can hold. Start plus length no longer fits 32 bits, nor
	// does the start in bytes, so the bounds check has to work with wider numbers.
	image.SetPrimary(2, {0x83, 0xFFFFFFFF, 0xFFFFFFFF});
	ASSERT_EQ(Parse(image), STATUS_OK);
	// The entry claims sectors 8192 to 24576. The disk ends at 16384, so 8192 sectors remain.
	ExpectPartition(0, 0x83, 8192 * 512, (kSectors - 8192) * 512);
	EXPECT_TRUE(fMap->PartitionAt(1)->IsEmpty());
	EXPECT_TRUE(fMap->PartitionAt(2)->IsEmpty());
	EXPECT_EQ(fMap->CountNonEmptyPartitions(), 1);
}


TEST_F(IntelParserTest, OverlapsAreRepaired)
{
	MbrImage image(kSectors);
	// 0 and 1 start together: the one sorted first is cleared. 2 runs into
	// 3: it is cut where 3 starts.
	image.SetPrimary(0, {0x83, 2048, 1024});
	image.SetPrimary(1, {0x83, 2048, 1024});
	image.SetPrimary(2, {0x0C, 4096, 4096});
	image.SetPrimary(3, {0xEB, 6144, 4096});
	ASSERT_EQ(Parse(image), STATUS_OK);
	EXPECT_EQ(fMap->CountNonEmptyPartitions(), 3);
	// Exactly one of the two must be empty. Which one depends on how equal starts are sorted, so
	// the test leaves that open.
	EXPECT_NE(fMap->PartitionAt(0)->IsEmpty(), fMap->PartitionAt(1)->IsEmpty());
	// 4096 + 4096 = 8192 lies past the start of partition 3 at 6144, which leaves 2048 sectors.
	ExpectPartition(2, 0x0C, 4096 * 512, 2048 * 512);
	ExpectPartition(3, 0xEB, 6144 * 512, 4096 * 512);
}


TEST_F(IntelParserTest, TableInsideAPartitionIsRefused)
{
	MbrImage image(kSectors);
	// Covers the MBR itself.
	image.SetPrimary(0, {0x83, 0, 4096});
	EXPECT_EQ(Parse(image), STATUS_BAD_DATA);

	// Covers the first extended boot record.
	MbrImage extended(kSectors);
	extended.SetPrimary(0, {0x05, 4096, 8192});
	extended.SetChain(4096, {{0x83, 2048, 2048}});
	// Spans sectors 2048 to 6144 and so contains the record at 4096, where the chain begins.
	extended.SetPrimary(1, {0x83, 2048, 4096});
	EXPECT_EQ(Parse(extended), STATUS_BAD_DATA);
}


TEST_F(IntelParserTest, ExtendedChain)
{
	MbrImage image(kSectors);
	image.SetPrimary(0, {0x83, 2048, 2048});
	image.SetPrimary(1, {0x0F, 4096, 12288});
	std::vector<uint64_t> records = image.SetChain(4096, {
		{0x83, 63, 1000},
		{0x0C, 2048, 2048},
		{0xEB, 1, 3000},
	});
	ASSERT_EQ(Parse(image), STATUS_OK);

	// Four primary slots plus three logical partitions. Of these, two primaries and the three
	// logical ones are in use.
	EXPECT_EQ(fMap->CountPartitions(), 7);
	EXPECT_EQ(fMap->CountNonEmptyPartitions(), 5);
	PrimaryPartition* extended = fMap->PrimaryPartitionAt(1);
	EXPECT_TRUE(extended->IsExtended());
	ASSERT_EQ(extended->CountLogicalPartitions(), 3);

	// Logical partitions are numbered from 4, after the primary slots. Their start is counted from
	// the record that describes them, not from the start of the disk or of the extended partition.
	ExpectPartition(4, 0x83, (records[0] + 63) * 512, 1000 * 512);
	ExpectPartition(5, 0x0C, (records[1] + 2048) * 512, 2048 * 512);
	ExpectPartition(6, 0xEB, (records[2] + 1) * 512, 3000 * 512);
	for (int i = 0; i < 3; i++) {
		LogicalPartition* logical = extended->LogicalPartitionAt(i);
		EXPECT_EQ(logical->PartitionTableOffset(), (off_t)records[i] * 512);
		EXPECT_EQ(logical->Primary(), extended);
	}
}


// A missing signature is fatal in the MBR, but in a later record it only ends the chain, and what
// was read before it is kept.
TEST_F(IntelParserTest, BrokenChainEndsQuietly)
{
	MbrImage image(kSectors);
	image.SetPrimary(0, {0x05, 2048, 8192});
	std::vector<uint64_t> records = image.SetChain(2048, {
		{0x83, 1, 100},
		{0x83, 1, 100},
	});
	// The second record loses its signature: one logical partition stays.
	image.data[records[1] * 512 + 510] = 0;
	ASSERT_EQ(Parse(image), STATUS_OK);
	EXPECT_EQ(fMap->PrimaryPartitionAt(0)->CountLogicalPartitions(), 1);
}


TEST_F(IntelParserTest, LoopedChainEndsWhereItLoops)
{
	struct Loop {
		const char* what;
		int from;	// the record that gets the bad link
		int to;		// the record it links to
		int kept;	// logical partitions read before the loop
	};
	const Loop kLoops[] = {
		{"last to first", 2, 0, 3},
		{"last to previous", 2, 1, 3},
		{"first to itself", 0, 0, 1},
	};
	for (const Loop& loop : kLoops) {
		MbrImage image(kSectors);
		image.SetPrimary(0, {0x05, 2048, 8192});
		image.SetPrimary(1, {0xEB, 10240, 4096, true});
		std::vector<uint64_t> records = image.SetChain(2048, {
			{0x83, 1, 100},
			{0x83, 1, 100},
			{0x83, 1, 100},
		});
		// Slot 1 of a record holds the link. Its start is relative to the extended partition,
		// hence the subtraction of 2048. The length of 101 covers the record's own sector and the
		// 100 sectors of its logical partition.
		image.SetEntry(records[loop.from], 1,
			{0x05, (uint32_t)(records[loop.to] - 2048), 101});
		test::clear_loader_log();
		ASSERT_EQ(Parse(image), STATUS_OK) << loop.what;
		EXPECT_EQ(fMap->PrimaryPartitionAt(0)->CountLogicalPartitions(),
			loop.kept) << loop.what;
		EXPECT_EQ(fMap->PrimaryPartitionAt(1)->Type(), 0xEB) << loop.what;
		// The extended partition, the second primary and the logical partitions kept: 5 for the
		// first two loops, 3 for the record that links to itself.
		EXPECT_EQ(fMap->CountNonEmptyPartitions(), 2 + loop.kept)
			<< loop.what;
		EXPECT_NE(test::loader_log().find("chain loops back"),
			std::string::npos) << loop.what;
	}
}


TEST_F(IntelParserTest, OverlongChainEndsAfterTheLastRecordRead)
{
	// Records with a one-sector logical partition each, two sectors apart.
	for (int length : {kMaxExtendedPartitionRecords,
			kMaxExtendedPartitionRecords + 1,
			kMaxExtendedPartitionRecords + 2}) {
		MbrImage image(4096);
		// The longest chain takes 130 * 2 = 260 sectors from 64 on, so it stays well inside this
		// partition, and only the record limit can end it.
		image.SetPrimary(0, {0x05, 64, 3000});
		image.SetPrimary(1, {0xEB, 3072, 1024, true});
		image.SetChain(64, std::vector<test::LogicalEntry>(length,
			{0x83, 1, 1}));
		test::clear_loader_log();
		ASSERT_EQ(Parse(image), STATUS_OK) << length;
		EXPECT_EQ(fMap->PrimaryPartitionAt(0)->CountLogicalPartitions(),
			kMaxExtendedPartitionRecords) << length;
		EXPECT_EQ(fMap->PrimaryPartitionAt(1)->Type(), 0xEB) << length;
		bool cut = test::loader_log().find("chain longer than 128 records")
			!= std::string::npos;
		// A chain of exactly the maximum length is complete and must not be reported as cut.
		EXPECT_EQ(cut, length > kMaxExtendedPartitionRecords) << length;
	}
}


TEST_F(IntelParserTest, MalformedRecordsAreRefused)
{
	struct Case {
		const char* what;
		// Goes into slot 2 of the first record, next to the logical partition and the link already
		// there. Type 0 selects the other damage: slot 0 is overwritten with a start of 2048 +
		// 20000 = 22048, past the end at 16384.
		test::MbrEntry second;
	};
	const Case kCases[] = {
		{"two links", {0x85, 500, 100}},
		{"two logical partitions", {0x83, 300, 100}},
		{"logical partition beyond the disk", {0, 0, 0}},
	};
	for (const Case& c : kCases) {
		MbrImage image(kSectors);
		image.SetPrimary(0, {0x05, 2048, 8192});
		image.SetChain(2048, {{0x83, 1, 100}, {0x83, 1, 100}});
		if (c.second.type != 0)
			image.SetEntry(2048, 2, c.second);
		else
			image.SetEntry(2048, 0, {0x83, 20000, 100});
		// Unlike a primary starting past the end, which is just cleared, a bad record makes the
		// whole parse fail.
		EXPECT_EQ(Parse(image), STATUS_BAD_DATA) << c.what;
	}
}


TEST_F(IntelParserTest, LogicalPartitionRunningPastTheEndIsCut)
{
	MbrImage image(kSectors);
	image.SetPrimary(0, {0x05, 8192, 8192});
	image.SetChain(8192, {{0x83, 1, 10000}});
	ASSERT_EQ(Parse(image), STATUS_OK);
	// The partition starts one sector after its record, at 8193, and would end at 18193. Cut at
	// 16384, it keeps 8191 sectors.
	ExpectPartition(4, 0x83, 8193 * 512, (kSectors - 8193) * 512);
}


TEST_F(IntelParserTest, LargeBlocks)
{
	// Counted in 4096-byte blocks: fits as it is.
	MbrImage native(kSectors);
	// The 8 MiB disk has 2048 blocks of 4096 bytes, and this entry ends at block 1280.
	native.SetPrimary(0, {0x83, 256, 1024});
	ASSERT_EQ(Parse(native, 4096), STATUS_OK);
	ExpectPartition(0, 0x83, 256 * 4096, 1024 * 4096);

	// Counted in 512-byte sectors: read as blocks it runs past the disk,
	// so the sector reading is taken.
	MbrImage sectors(kSectors);
	// Ends at 1024 + 8192 = 9216, which is too far for 2048 blocks but fits 16384 sectors.
	sectors.SetPrimary(0, {0x83, 1024, 8192});
	ASSERT_EQ(Parse(sectors, 4096), STATUS_OK);
	ExpectPartition(0, 0x83, 1024 * 512, 8192 * 512);

	// Counted in sectors, but so that the block reading fits as well: the
	// native reading stands.
	MbrImage both(kSectors);
	both.SetPrimary(0, {0x83, 8, 64});
	ASSERT_EQ(Parse(both, 4096), STATUS_OK);
	ExpectPartition(0, 0x83, 8 * 4096, 64 * 4096);
}


TEST_F(IntelParserTest, AreaTooSmall)
{
	MbrImage image(1);
	image.data.resize(300);
	EXPECT_EQ(Parse(image), STATUS_BAD_VALUE);
	// One sector: the look behind it for a GPT signature cannot be made.
	MbrImage one(1);
	EXPECT_EQ(Parse(one), STATUS_IO_ERROR);
}
