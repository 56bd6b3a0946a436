// The boot partition rule: native GPT type on a disk whose table is the one
// that was scanned, or any other partition that lies within its disk.
#include "fake_modules.h"

#include <boot_partitions.h>

#include <boot/platform.h>

#include "gpt/gpt_image.h"

using test::GptImage;
using test::ImageFiles;
using test::make_fake_map;

namespace {

class BootPartitionsTest : public test::ScanTest {
protected:
	void TearDown() override
	{
		host_devices_clear();
		test::ScanTest::TearDown();
	}

	// Offers the image as the only host device and scans it for the boot
	// search; returns the device.
	Node* ScanImage(const char* path, uint32 blockSize = 512)
	{
		EXPECT_GE(host_devices_add_image(path, blockSize), 0);
		NodeList devices;
		EXPECT_EQ(platform_add_boot_device(&fArgs, &devices), STATUS_OK);
		Node* device = devices.Head();
		EXPECT_NE(device, nullptr);
		EXPECT_EQ(add_partitions_for(device, false, true), STATUS_OK);
		return device;
	}

	std::vector<off_t> Candidates(Node* device)
	{
		NodeList candidates;
		move_boot_partition_candidates(device, &gPartitions, &candidates);
		std::vector<off_t> offsets;
		while (Node* node = candidates.RemoveHead()) {
			offsets.push_back(static_cast<boot::Partition*>(node)->offset);
			gPartitions.Add(node);
		}
		return offsets;
	}

	const char* WriteGpt(GptImage& gpt, const char* name = "gpt.img")
	{
		gpt.Write();
		return fImages.Make(name, gpt.data.size(),
			{{0, std::string(gpt.data.begin(), gpt.data.end())}});
	}

	ImageFiles fImages;
};


TEST_F(BootPartitionsTest, OnlyNativeGptPartitionsInTableOrder)
{
	GptImage gpt(2048);
	gpt.SetEntry(0, {test::kYeoGUID, 100, 199, u"first"});
	gpt.SetEntry(1, {test::kLinuxDataGUID, 200, 299, u"linux"});
	gpt.SetEntry(3, {test::kYeoGUID, 300, 399, u"second"});
	Node* device = ScanImage(WriteGpt(gpt));
	EXPECT_EQ(Partitions().size(), 3u);
	EXPECT_EQ(Candidates(device), (std::vector<off_t>{100 * 512, 300 * 512}));
}


TEST_F(BootPartitionsTest, FourKilobyteBlocks)
{
	GptImage gpt(512, 4096);
	gpt.SetEntry(0, {test::kLinuxDataGUID, 10, 19, u"linux"});
	gpt.SetEntry(1, {test::kYeoGUID, 20, 99, u"native"});
	Node* device = ScanImage(WriteGpt(gpt), 4096);
	EXPECT_EQ(device->BlockSize(), 4096u);
	EXPECT_EQ(Candidates(device), std::vector<off_t>{20 * 4096});
}


TEST_F(BootPartitionsTest, TheEntryIsComparedAtTheArraysOwnStride)
{
	GptImage gpt(2048, 512, 64, 256);
	gpt.SetEntry(0, {test::kLinuxDataGUID, 100, 199, u"linux"});
	gpt.SetEntry(1, {test::kYeoGUID, 200, 299, u"native"});
	Node* device = ScanImage(WriteGpt(gpt));
	EXPECT_EQ(Candidates(device), std::vector<off_t>{200 * 512});
}


TEST_F(BootPartitionsTest, TheDiskMustStillHoldTheScannedTable)
{
	GptImage gpt(2048);
	gpt.SetEntry(0, {test::kYeoGUID, 100, 199, u"a"});
	gpt.SetEntry(1, {test::kYeoGUID, 200, 299, u"b"});
	const char* path = WriteGpt(gpt);
	Node* device = ScanImage(path);

	// The first entry changes on disk after the scan.
	FILE* file = fopen(path, "r+b");
	ASSERT_NE(file, nullptr);
	fseek(file, 2 * 512 + 32, SEEK_SET);
	fputc(101, file);
	fclose(file);
	EXPECT_EQ(Candidates(device), std::vector<off_t>{200 * 512});

	// And a changed header disqualifies every entry.
	file = fopen(path, "r+b");
	fseek(file, 512 + 40, SEEK_SET);
	fputc(0x77, file);
	fclose(file);
	EXPECT_TRUE(Candidates(device).empty());
}


TEST_F(BootPartitionsTest, ARebuiltPrimaryDoesNotMatchTheDisk)
{
	GptImage gpt(2048);
	gpt.SetEntry(0, {test::kYeoGUID, 100, 199, u"a"});
	gpt.Write();
	gpt.Damage(gpt.HeaderOffset(true) + 8);
	const char* path = fImages.Make("damaged.img", gpt.data.size(),
		{{0, std::string(gpt.data.begin(), gpt.data.end())}});
	Node* device = ScanImage(path);
	// The scan used the backup, so the partition exists ...
	ASSERT_EQ(Partitions().size(), 1u);
	// ... but the disk's block 1 is not the table it was read from.
	EXPECT_TRUE(Candidates(device).empty());
}


TEST_F(BootPartitionsTest, OtherPartitionsQualifyByTheirExtent)
{
	// A map of three children: inside, ending exactly at the device's end,
	// one byte beyond it.
	UseMaps({make_fake_map(0, "Test Map", [](partition_data* partition) {
			return get_parent_partition(partition->id) == nullptr
				? 0.5f : -1.0f;
		}, [](partition_data* partition) {
			create_child_partition(partition->id, 0, 512, 512, -1);
			create_child_partition(partition->id, 1, 1024, 3072, -1);
			create_child_partition(partition->id, 2, 2048, 2049, -1);
			return STATUS_OK;
		})});
	MemoryDisk* disk = Disk(std::string(4096, 'x'));
	add_partitions_for(disk, false, true);
	EXPECT_EQ(Candidates(disk), (std::vector<off_t>{512, 1024}));
}


TEST_F(BootPartitionsTest, APlainVolumeIsItsOwnCandidate)
{
	UseMaps({});
	MemoryDisk* disk = Disk(std::string(4096, 'x'));
	add_partitions_for(disk, false, true);
	EXPECT_EQ(Candidates(disk), std::vector<off_t>{0});
}


TEST_F(BootPartitionsTest, OnlyTheDevicesOwnPartitionsAndNoMaps)
{
	// Whole devices and their first-level children are maps; the second
	// level holds two plain partitions.
	UseMaps({make_fake_map(0, "Nested", [](partition_data* partition) {
			partition_data* parent = get_parent_partition(partition->id);
			return parent == nullptr
				|| get_parent_partition(parent->id) == nullptr ? 0.5f : -1.0f;
		}, [](partition_data* partition) {
			off_t half = partition->size / 2;
			create_child_partition(partition->id, 0, partition->offset, half,
				-1);
			create_child_partition(partition->id, 1, partition->offset + half,
				half, -1);
			return STATUS_OK;
		})});
	MemoryDisk* first = Disk(std::string(4096, 'a'), "first");
	MemoryDisk* second = Disk(std::string(8192, 'b'), "second");
	add_partitions_for(first, false, true);
	add_partitions_for(second, false, true);
	// Each device: two maps and four plain partitions.
	EXPECT_EQ(Partitions().size(), 12u);

	EXPECT_EQ(Candidates(second),
		(std::vector<off_t>{0, 2048, 4096, 6144}));
	EXPECT_EQ(Candidates(first), (std::vector<off_t>{0, 1024, 2048, 3072}));
	NodeList none;
	EXPECT_EQ(move_boot_partition_candidates(first, &none, &none),
		STATUS_ENTRY_NOT_FOUND);
}

}	// namespace
