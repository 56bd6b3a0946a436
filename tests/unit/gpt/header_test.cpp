// Reading a GUID partition table: both headers with their CRCs, the backup
// standing in for a damaged primary, and the bounds on hostile headers.
#include <gtest/gtest.h>

#include <boot/memory/heap.h>
#include <boot/stage2.h>
#include <partitioning_systems/gpt_header.h>
#include <partitioning_systems/gpt_utf8.h>

#include "gpt/gpt_image.h"

using test::GptImage;


namespace {

// 1 MiB disk of 512-byte blocks with three partitions.
const uint64_t kBlocks = 2048;

// Each test damages fImage, or sets a byte range that fails to read, and then lets Read() parse
// the result. SetUp builds a fresh intact image for each test; loops that try several kinds of
// damage must call MakeImage() again themselves, or the damage would add up.
class GptHeaderTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_EQ(heap_init(&fArgs), STATUS_OK);
		fImage = MakeImage();
	}

	static GptImage MakeImage()
	{
		GptImage image(kBlocks);
		image.SetEntry(0, {test::kEfiSystemGUID, 40, 99, u"EFI"});
		image.SetEntry(1, {test::kYeoGUID, 100, 999, u"system"});
		// Slots 2 to 4 stay zeroed, so ExpectEntries can check that a gap in the array reads back
		// as an empty type.
		image.SetEntry(5, {test::kLinuxDataGUID, 1000, 2000, u"data"});
		image.Write();
		return image;
	}

	// The caller owns *_header and must delete it even when the returned status is an error. The
	// reader is a local that is gone on return, so afterwards the header can only be asked for
	// what it loaded while being constructed.
	status_t Read(EFI::Header** _header, uint64_t lastBlock = kBlocks - 1)
	{
		test::BufferReader reader(fImage.data);
		// Equal bounds mean that no read fails, which is the default.
		if (fFailStart != fFailEnd)
			reader.FailRange(fFailStart, fFailEnd);
		*_header = new EFI::Header(reader, lastBlock, 512);
		return (*_header)->InitCheck();
	}

	void ExpectEntries(const EFI::Header& header)
	{
		ASSERT_EQ(header.EntryCount(), 128u);
		gpt_partition_entry entry = header.EntryAt(1);
		EXPECT_EQ(entry.start_block, 100u);
		EXPECT_EQ(entry.end_block, 999u);
		char name[32];
		gpt_entry_name(entry, name, sizeof(name));
		EXPECT_STREQ(name, "system");
		EXPECT_EQ(header.EntryAt(5).start_block, 1000u);
		EXPECT_TRUE(header.EntryAt(2).partition_type == kEmptyGUID);
	}

	stage2_args fArgs = {};
	// One block is only a placeholder until SetUp assigns the real image; Write() is not called on
	// it, as the arrays would not fit.
	GptImage fImage{1};
	off_t fFailStart = 0;
	off_t fFailEnd = 0;
};

}	// namespace


TEST_F(GptHeaderTest, IntactTable)
{
	EFI::Header* header;
	ASSERT_EQ(Read(&header), STATUS_OK);
	EXPECT_FALSE(header->IsDirty());
	EXPECT_EQ(header->PrimaryHeader().absolute_block, 1u);
	EXPECT_EQ(header->BackupHeader().absolute_block, kBlocks - 1);
	// 128 entries of 128 bytes fill 32 blocks, which end right before the backup header: 2047 - 32
	// = 2015.
	EXPECT_EQ(header->BackupHeader().entries_block, kBlocks - 1 - 32);
	ExpectEntries(*header);
	delete header;
}


// Each way to damage the primary header alone: the backup rebuilds it.
TEST_F(GptHeaderTest, DamagedPrimaryHeaderFallsBackToBackup)
{
	struct Damage {
		const char* what;
		void (*apply)(GptImage&);
	};
	const Damage kDamages[] = {
		{"CRC", [](GptImage& image) {
			// Damage() leaves the CRC stale, while the Set32() and Set64() calls below renew it,
			// so that those cases get past the CRC check and depend on the field itself.
			image.Damage(image.HeaderOffset(true) + 48); }},
		{"signature", [](GptImage& image) {
			image.Set32(true, test::kSignatureField, 0x21494645); }},
		{"absolute block", [](GptImage& image) {
			image.Set64(true, test::kAbsoluteBlockField, 2); }},
		{"entry size below 128", [](GptImage& image) {
			image.Set32(true, test::kEntrySizeField, 64); }},
		{"32-bit wrap of the array size", [](GptImage& image) {
			// 2^24 × 256 is 2^32: 0 in 32 bits, whose CRC is 0.
			image.Set32(true, test::kEntryCountField, 1u << 24, false);
			image.Set32(true, test::kEntrySizeField, 256, false);
			// Only this last call renews the header CRC, and it covers the two changes before it
			// as well.
			image.Set32(true, test::kEntriesCRCField, 0); }},
		{"oversized array", [](GptImage& image) {
			image.Set32(true, test::kEntryCountField, 65536); }},
		{"zeroed", [](GptImage& image) {
			memset(&image.data[512], 0, 512); }},
	};

	for (const Damage& damage : kDamages) {
		fImage = MakeImage();
		damage.apply(fImage);
		EFI::Header* header;
		ASSERT_EQ(Read(&header), STATUS_OK) << damage.what;
		// Damage to the primary array alone leaves IsDirty() false, as a later test expects, so
		// true here shows that the header itself was turned down.
		EXPECT_TRUE(header->IsDirty()) << damage.what;
		// The rebuilt primary is no plain copy of the backup: own and alternate block are swapped,
		// and the entries block is 2 instead of 2015.
		EXPECT_EQ(header->PrimaryHeader().absolute_block, 1u) << damage.what;
		EXPECT_EQ(header->PrimaryHeader().alternate_block, kBlocks - 1)
			<< damage.what;
		EXPECT_EQ(header->PrimaryHeader().entries_block, 2u) << damage.what;
		EXPECT_EQ(header->PrimaryHeader().entry_size, 128u) << damage.what;
		ExpectEntries(*header);
		delete header;
	}
}


TEST_F(GptHeaderTest, PrimaryReadErrorFallsBackToBackup)
{
	// The range covers block 1 only; the primary array from byte 1024 on stays readable.
	fFailStart = 512;
	fFailEnd = 1024;
	EFI::Header* header;
	ASSERT_EQ(Read(&header), STATUS_OK);
	EXPECT_TRUE(header->IsDirty());
	ExpectEntries(*header);
	delete header;
}


TEST_F(GptHeaderTest, MissingBackupIsRebuiltFromPrimary)
{
	memset(&fImage.data[fImage.HeaderOffset(false)], 0, 512);
	EFI::Header* header;
	ASSERT_EQ(Read(&header), STATUS_OK);
	// A lost backup does not make the table dirty; only a primary header that had to be rebuilt
	// does.
	EXPECT_FALSE(header->IsDirty());
	EXPECT_EQ(header->BackupHeader().absolute_block, kBlocks - 1);
	EXPECT_EQ(header->BackupHeader().alternate_block, 1u);
	EXPECT_EQ(header->BackupHeader().entries_block, kBlocks - 1 - 32);
	ExpectEntries(*header);
	delete header;
}


TEST_F(GptHeaderTest, BackupWithWrongAbsoluteBlockIsRebuilt)
{
	// The header CRC is renewed, so the only thing wrong is that the header says 7 but lies in
	// block 2047.
	fImage.Set64(false, test::kAbsoluteBlockField, 7);
	EFI::Header* header;
	ASSERT_EQ(Read(&header), STATUS_OK);
	EXPECT_EQ(header->BackupHeader().absolute_block, kBlocks - 1);
	EXPECT_EQ(header->BackupHeader().alternate_block, 1u);
	delete header;
}


TEST_F(GptHeaderTest, BackupIsFoundWhereThePrimaryPoints)
{
	// The disk grew: the backup stays where the primary says, not at the
	// new last block.
	fImage.data.resize(fImage.data.size() + 100 * 512);
	EFI::Header* header;
	// The disk now ends at block 2147, while the primary's alternate block still says 2047.
	ASSERT_EQ(Read(&header, kBlocks + 99), STATUS_OK);
	EXPECT_EQ(header->BackupHeader().absolute_block, kBlocks - 1);
	EXPECT_EQ(header->BackupHeader().entries_block, kBlocks - 1 - 32);
	delete header;
}


TEST_F(GptHeaderTest, DamagedPrimaryArrayFallsBackToBackupArray)
{
	// This hits the low byte of entry 1's end block, turning 999 (0x3E7) into 957 (0x3BD), so
	// ExpectEntries would notice if the damaged array were used.
	fImage.Damage(fImage.EntriesOffset(true) + 128 + 40);
	EFI::Header* header;
	ASSERT_EQ(Read(&header), STATUS_OK);
	EXPECT_FALSE(header->IsDirty());
	ExpectEntries(*header);
	delete header;
}


TEST_F(GptHeaderTest, UnreadablePrimaryArrayFallsBackToBackupArray)
{
	// Byte 4096 belongs to the unused entry 32. The entries checked below lie before it, but
	// without it the CRC of the whole array can't be verified.
	fFailStart = fImage.EntriesOffset(true) + 4096;
	fFailEnd = fFailStart + 1;
	EFI::Header* header;
	ASSERT_EQ(Read(&header), STATUS_OK);
	ExpectEntries(*header);
	delete header;
}


TEST_F(GptHeaderTest, BothArraysDamaged)
{
	// The two copies are hurt in different entries, 1 and 2, but a copy counts only as a whole:
	// they are not pieced together.
	fImage.Damage(fImage.EntriesOffset(true) + 200);
	fImage.Damage(fImage.EntriesOffset(false) + 300);
	EFI::Header* header;
	EXPECT_EQ(Read(&header), STATUS_BAD_DATA);
	delete header;
}


TEST_F(GptHeaderTest, BothHeadersDamaged)
{
	fImage.Damage(fImage.HeaderOffset(true) + 60);
	fImage.Damage(fImage.HeaderOffset(false) + 60);
	EFI::Header* header;
	EXPECT_EQ(Read(&header), STATUS_BAD_DATA);
	delete header;
}


TEST_F(GptHeaderTest, HostileCountsInBothHeadersAreRefused)
{
	struct Counts {
		uint32_t count;
		uint32_t size;
	};
	const Counts kCounts[] = {
		{128, 64},			// entries overrun each other
		{128, 0},
		{1u << 24, 256},	// wraps to 0 in 32 bits
		{0xFFFFFFFF, 0xFFFFFFFF},
		{8193, 128},		// just beyond the bound
	};
	for (const Counts& counts : kCounts) {
		fImage = MakeImage();
		// Both headers get the same counts, since a sound one would stand in for the other.
		for (bool primary : {true, false}) {
			fImage.Set32(primary, test::kEntryCountField, counts.count, false);
			fImage.Set32(primary, test::kEntrySizeField, counts.size, false);
			// With 128 x 0 and the wrapped 2^24 x 256 the array seems empty, and 0 is the right
			// CRC for no bytes. Those cases must therefore be refused for their counts, not for a
			// CRC mismatch.
			fImage.Set32(primary, test::kEntriesCRCField, 0);
		}
		EFI::Header* header;
		EXPECT_EQ(Read(&header), STATUS_BAD_DATA)
			<< counts.count << " x " << counts.size;
		delete header;
	}
}


TEST_F(GptHeaderTest, EntriesBlockBeyondTheDiskIsNotRead)
{
	struct Case {
		uint64_t block;
		status_t status;
	};
	// Beyond the disk, and so far that the byte offset leaves 64 bits.
	const Case kCases[] = {
		{1ull << 40, STATUS_IO_ERROR},
		{1ull << 60, STATUS_BAD_VALUE},
	};
	// Block 2^40 is byte 2^49, a valid offset at which the reader returns 0 bytes. Block 2^60
	// would be byte 2^69, whose low 64 bits are 0, so an unchecked product would read from the
	// start of the disk.
	for (const Case& c : kCases) {
		fImage = MakeImage();
		for (bool primary : {true, false})
			fImage.Set64(primary, test::kEntriesBlockField, c.block);
		EFI::Header* header;
		EXPECT_EQ(Read(&header), c.status) << c.block;
		delete header;
	}
}


TEST_F(GptHeaderTest, DiskTooSmallForATable)
{
	// Block 1 starts at byte 512, which leaves 38 bytes, fewer than the 92 of a header.
	fImage.data.resize(550);
	EFI::Header* header;
	EXPECT_EQ(Read(&header, 1), STATUS_IO_ERROR);
	delete header;

	fImage.data.clear();
	EXPECT_EQ(Read(&header, 0), STATUS_IO_ERROR);
	delete header;
}


TEST(GptHeader, OddStrideAndFewEntries)
{
	stage2_args args = {};
	ASSERT_EQ(heap_init(&args), STATUS_OK);

	// 129-byte entries leave every other entry unaligned.
	GptImage image(256, 512, 7, 129);
	image.SetEntry(3, {test::kLinuxDataGUID, 34, 200, u"odd"});
	image.Write();
	test::BufferReader reader(image.data);
	EFI::Header header(reader, 255, 512);
	ASSERT_EQ(header.InitCheck(), STATUS_OK);
	EXPECT_EQ(header.EntryCount(), 7u);
	EXPECT_EQ(header.EntryAt(3).start_block, 34u);
	EXPECT_EQ(header.EntryAt(3).end_block, 200u);
	// 7 x 129 is 903 bytes, rounded up to 2 blocks.
	EXPECT_EQ(header.BackupHeader().entries_block, 255u - 2);
}


TEST(GptHeader, EmptyEntryArrayIsCheckedByItsCRC)
{
	stage2_args args = {};
	ASSERT_EQ(heap_init(&args), STATUS_OK);

	// The CRC of no bytes is 0; any other value marks both copies corrupt.
	const struct {
		uint32_t crc;
		status_t status;
	} kCases[] = {
		{0, STATUS_OK},
		{0x12345678, STATUS_BAD_DATA},
	};
	for (const auto& c : kCases) {
		// With no entries the array takes no blocks, so the backup's entries block is the backup
		// header's own block, 63.
		GptImage image(64, 512, 0, 128);
		image.Write();
		for (bool primary : {true, false})
			image.Set32(primary, test::kEntriesCRCField, c.crc);
		test::BufferReader reader(image.data);
		EFI::Header header(reader, 63, 512);
		EXPECT_EQ(header.InitCheck(), c.status) << c.crc;
		EXPECT_EQ(header.EntryCount(), 0u);
	}
}


TEST(GptHeader, LargeBlocks)
{
	stage2_args args = {};
	ASSERT_EQ(heap_init(&args), STATUS_OK);

	GptImage image(512, 4096);
	image.SetEntry(0, {test::kYeoGUID, 6, 500, u"big"});
	image.Write();
	test::BufferReader reader(image.data);
	EFI::Header header(reader, 511, 4096);
	ASSERT_EQ(header.InitCheck(), STATUS_OK);
	EXPECT_EQ(header.PrimaryHeader().entries_block, 2u);
	// The 16384 bytes of entries take 4 blocks here instead of 32, so block 6 is the first one
	// free for a partition.
	EXPECT_EQ(header.BackupHeader().entries_block, 511u - 4);
	EXPECT_EQ(header.EntryAt(0).start_block, 6u);

	// A reader of 512-byte blocks finds no table on it.
	EFI::Header wrong(reader, 512 * 8 - 1, 512);
	EXPECT_NE(wrong.InitCheck(), STATUS_OK);
}
