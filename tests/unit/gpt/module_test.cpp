// The GPT module through the scanner's interface: identify, scan, and the
// children it creates or refuses.
#include <gtest/gtest.h>

#include <string>

#include <partitioning_systems/gpt.h>

#include "gpt/gpt_image.h"
#include "gpt/loader_log.h"
#include "gpt/scan_fixture.h"

using test::GptImage;


namespace {

// The tests build a GPT image in memory, offer it to the module as a device and compare the
// resulting children with a list of expectations. IdentifyAndScan() drives the module in the
// scanner's order: identify yields a priority and a cookie, scan takes that cookie, then the
// cookie is freed. A negative priority ends the sequence before the scan. Block numbers in the
// entries are relative to the table's device, with 2047 as the last block at this size, and an
// entry's end block is inclusive.
const uint64_t kBlocks = 2048;

class GptModuleTest : public test::ScanFixture {
protected:
	// Slots 2 to 4 stay unused, so the third child has index 2 but table entry 5; that tells a
	// child's position apart from the entry number in its cookie. The third type has no known
	// name, so that child's type is null.
	static GptImage ThreePartitions(uint32 blockSize = 512)
	{
		GptImage image(kBlocks, blockSize);
		image.SetEntry(0, {test::kEfiSystemGUID, 40, 99, u"EFI"});
		image.SetEntry(1, {test::kYeoGUID, 100, 999, u"system"});
		image.SetEntry(5, {test::kUnknownGUID, 1000, 2000, u"data"});
		image.Write();
		return image;
	}

	// Identifies and scans the device; the priority is returned.
	float IdentifyAndScan(boot::Partition* device)
	{
		int fd = Open(device);
		void* cookie = nullptr;
		float priority = efi_gpt_identify_partition(fd, device, &cookie);
		// A refused device must leave the cookie null, since nothing is scanned or freed on this
		// path.
		if (priority < 0) {
			EXPECT_EQ(cookie, nullptr);
			return priority;
		}
		EXPECT_EQ(efi_gpt_scan_partition(fd, device, cookie), STATUS_OK);
		EXPECT_EQ(device->content_cookie, cookie);
		efi_gpt_free_identify_partition_cookie(device, cookie);
		return priority;
	}
};

// Offset and size are in bytes. A null type means the child must have no type name, and entry is
// the index in the GPT's entry array that the child carries as its cookie.
struct ChildExpectation {
	off_t offset;
	off_t size;
	const char* name;
	const char* type;
	uintptr_t entry;
};

void
expect_children(const std::vector<boot::Partition*>& children,
	const std::vector<ChildExpectation>& expected, uint32 blockSize)
{
	// The fatal check leaves this helper before the loop could index past a shorter list of
	// children.
	ASSERT_EQ(children.size(), expected.size());
	for (size_t i = 0; i < expected.size(); i++) {
		SCOPED_TRACE("child " + std::to_string(i));
		EXPECT_EQ(children[i]->offset, expected[i].offset);
		EXPECT_EQ(children[i]->size, expected[i].size);
		EXPECT_STREQ(children[i]->name, expected[i].name);
		if (expected[i].type == nullptr)
			EXPECT_EQ(children[i]->type, nullptr);
		else
			EXPECT_STREQ(children[i]->type, expected[i].type);
		EXPECT_EQ(children[i]->block_size, blockSize);
		EXPECT_EQ((uintptr_t)children[i]->cookie, expected[i].entry);
	}
}

}	// namespace


TEST_F(GptModuleTest, ScanCreatesOneChildPerUsedEntry)
{
	boot::Partition* device = AddDevice(ThreePartitions().data);
	EXPECT_FLOAT_EQ(IdentifyAndScan(device), 0.96f);
	EXPECT_NE(device->flags & kPartitionIsPartitioningSystem, 0u);
	EXPECT_EQ(device->content_size, device->size);
	// End blocks are inclusive: 40 to 99 is 60 blocks, 100 to 999 is 900 and 1000 to 2000 is 1001.
	expect_children(Children(device), {
		{40 * 512, 60 * 512, "EFI", "EFI system data", 0},
		{100 * 512, 900 * 512, "system", "Yeo File System", 1},
		{1000 * 512, 1001 * 512, "data", nullptr, 5},
	}, 512);
}


TEST_F(GptModuleTest, DamagedPrimaryGivesLowerPriority)
{
	GptImage image = ThreePartitions();
	// One bad byte in the primary header lowers the priority from 0.96 to 0.75, but all three
	// children are still found.
	image.Damage(image.HeaderOffset(true) + 40);
	boot::Partition* device = AddDevice(image.data);
	EXPECT_FLOAT_EQ(IdentifyAndScan(device), 0.75f);
	EXPECT_EQ(Children(device).size(), 3u);
}


TEST_F(GptModuleTest, NoTableIsNotRecognised)
{
	boot::Partition* device = AddDevice(std::vector<uint8_t>(kBlocks * 512));
	EXPECT_LT(IdentifyAndScan(device), 0.0f);
	EXPECT_TRUE(Children(device).empty());
}


TEST_F(GptModuleTest, BadArgumentsAreNotRecognised)
{
	boot::Partition* device = AddDevice(ThreePartitions().data);
	void* cookie = nullptr;
	// One argument is bad at a time: first the descriptor with a valid device, then a zero block
	// size with a valid descriptor. Neither failure may set the cookie.
	EXPECT_LT(efi_gpt_identify_partition(-1, device, &cookie), 0.0f);
	device->block_size = 0;
	EXPECT_LT(efi_gpt_identify_partition(Open(device), device, &cookie), 0.0f);
	EXPECT_EQ(cookie, nullptr);
}


// Entries that do not lie inside the parent are skipped; the others are
// numbered without gaps.
TEST_F(GptModuleTest, OutOfRangeEntriesAreSkipped)
{
	// Entry 1 ends at block 2048, one past the last block. In entry 4 the start times 512 is 2^71,
	// which wraps to 0 in 64 bits, so a check made after the multiplication would miss it. In
	// entry 5 the end plus one wraps to 0. Entries 6 and 7 are valid one-block partitions, the
	// first of them on the very last block.
	GptImage image(kBlocks);
	image.SetEntry(0, {test::kLinuxDataGUID, 40, 99, u"first"});
	image.SetEntry(1, {test::kLinuxDataGUID, 100, kBlocks, u"one past"});
	image.SetEntry(2, {test::kLinuxDataGUID, 0, 10, u"at zero"});
	image.SetEntry(3, {test::kLinuxDataGUID, 500, 499, u"backwards"});
	image.SetEntry(4, {test::kLinuxDataGUID, 1ull << 62, (1ull << 62) + 1,
		u"wraps"});
	image.SetEntry(5, {test::kLinuxDataGUID, 1000, ~0ull, u"huge end"});
	image.SetEntry(6, {test::kLinuxDataGUID, kBlocks - 1, kBlocks - 1,
		u"last block"});
	image.SetEntry(7, {test::kLinuxDataGUID, 200, 200, u"one block"});
	image.Write();

	boot::Partition* device = AddDevice(image.data);
	test::clear_loader_log();
	EXPECT_FLOAT_EQ(IdentifyAndScan(device), 0.96f);
	std::string log = test::loader_log();
	EXPECT_NE(log.find("efi_gpt: child partition exceeds existing space (ends "
		"at block 2048)\n"), std::string::npos);
	EXPECT_NE(log.find("efi_gpt: child partition starts at 0 (recursive "
		"entry)\n"), std::string::npos);
	EXPECT_NE(log.find("efi_gpt: child partition ends before it starts"),
		std::string::npos);
	// Children follow the order of the entry array, not of the disk: block 2047 comes before block
	// 200. The cookies keep the original indices 0, 6 and 7.
	expect_children(Children(device), {
		{40 * 512, 60 * 512, "first", "Linux data", 0},
		{(kBlocks - 1) * 512, 512, "last block", "Linux data", 6},
		{200 * 512, 512, "one block", "Linux data", 7},
	}, 512);
}


TEST_F(GptModuleTest, ChildrenOfANestedTableLieAtItsOffset)
{
	// The table starts 1 MiB into the device.
	const off_t kOffset = 1024 * 1024;
	std::vector<uint8_t> data(kOffset);
	GptImage image = ThreePartitions();
	data.insert(data.end(), image.data.begin(), image.data.end());

	boot::Partition* device = AddDevice(data, 512, kOffset);
	EXPECT_FLOAT_EQ(IdentifyAndScan(device), 0.96f);
	std::vector<boot::Partition*> children = Children(device);
	ASSERT_EQ(children.size(), 3u);
	// Entry blocks count from the start of the table, while a child's offset counts from the start
	// of the disk, so the parent's offset is added.
	EXPECT_EQ(children[0]->offset, kOffset + 40 * 512);
	EXPECT_EQ(children[2]->offset, kOffset + 1000 * 512);
}


TEST_F(GptModuleTest, LargeBlocks)
{
	// The block numbers are those of the 512-byte image, so each byte offset and size grows
	// eightfold.
	boot::Partition* device = AddDevice(ThreePartitions(4096).data, 4096);
	EXPECT_FLOAT_EQ(IdentifyAndScan(device), 0.96f);
	expect_children(Children(device), {
		{40 * 4096, 60 * 4096, "EFI", "EFI system data", 0},
		{100 * 4096, 900 * 4096, "system", "Yeo File System", 1},
		{1000 * 4096, 1001 * 4096, "data", nullptr, 5},
	}, 4096);
}


TEST_F(GptModuleTest, LongNonAsciiNameIsCutOnACharacterBoundary)
{
	GptImage image(kBlocks);
	image.SetEntry(0, {test::kLinuxDataGUID, 40, 99,
		std::u16string(36, u'\u00e9')});
	image.Write();
	boot::Partition* device = AddDevice(image.data);
	EXPECT_FLOAT_EQ(IdentifyAndScan(device), 0.96f);
	std::vector<boot::Partition*> children = Children(device);
	ASSERT_EQ(children.size(), 1u);
	// Each character takes two bytes in UTF-8. Fifteen make 30; a sixteenth would fill 32 bytes
	// and leave no room for the NUL in a 32-byte name.
	std::string expected;
	for (int i = 0; i < 15; i++)
		expected += "\xc3\xa9";
	EXPECT_EQ(std::string(children[0]->name), expected);
}


TEST_F(GptModuleTest, UnknownParentFailsTheScan)
{
	boot::Partition* device = AddDevice(ThreePartitions().data);
	int fd = Open(device);
	void* cookie = nullptr;
	ASSERT_GT(efi_gpt_identify_partition(fd, device, &cookie), 0.0f);
	// The scan finds its parent through gPartitions, so a device missing from that list gives an
	// error even with a valid cookie. It is added again afterwards because Reset() removes it from
	// the list during teardown.
	gPartitions.Remove(device);
	EXPECT_EQ(efi_gpt_scan_partition(fd, device, cookie), STATUS_ERROR);
	gPartitions.Add(device);
}


TEST(GptModule, Record)
{
	EXPECT_STREQ(gEFIPartitionModule.module_name,
		"partitioning_systems/efi_gpt/v1");
	EXPECT_STREQ(gEFIPartitionModule.short_name, "gpt");
	EXPECT_STREQ(gEFIPartitionModule.pretty_name, "GUID Partition Map");
	// The record must point to the same functions the other tests call directly, so their results
	// hold for callers that go through the module record too.
	EXPECT_EQ(gEFIPartitionModule.identify_partition,
		efi_gpt_identify_partition);
	EXPECT_EQ(gEFIPartitionModule.scan_partition, efi_gpt_scan_partition);
	EXPECT_EQ(gEFIPartitionModule.std_ops(1), STATUS_OK);
	EXPECT_EQ(gEFIPartitionModule.std_ops(2), STATUS_OK);
	EXPECT_EQ(gEFIPartitionModule.std_ops(3), STATUS_ERROR);
}
