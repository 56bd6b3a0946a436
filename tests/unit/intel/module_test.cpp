// The Intel map and extended-partition modules through the scanner's
// interface.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <partitioning_systems/intel.h>

#include "gpt/gpt_image.h"
#include "gpt/scan_fixture.h"
#include "intel/mbr_image.h"

using test::MbrImage;


namespace {

// Lays out disks in memory, runs the two Intel modules on them and checks the partitions they
// create. ScanMap() takes the map module through identify, scan and cookie release, then stores
// the map's name as the device's content type. The extended module depends on that name in the
// parent, so its tests run ScanMap() first and pick the extended partition from the device's
// children. Expected offsets are sector numbers times 512, counted from the start of the disk.
// Most images have kSectors sectors, which is 8 MiB.
const uint64_t kSectors = 16384;

class IntelModuleTest : public test::ScanFixture {
protected:
	// identify and scan with the map module, as Scan() calls them; the
	// priority is returned.
	float ScanMap(boot::Partition* device)
	{
		int fd = Open(device);
		void* cookie = nullptr;
		float priority = pm_identify_partition(fd, device, &cookie);
		// A negative priority is a refusal. The cookie must then still be null, because this path
		// returns without freeing one.
		if (priority < 0) {
			EXPECT_EQ(cookie, nullptr);
			return priority;
		}
		EXPECT_EQ(pm_scan_partition(fd, device, cookie), STATUS_OK);
		// Freed only after the scan, which still receives the cookie.
		pm_free_identify_partition_cookie(device, cookie);
		// What the scanner sets after a successful scan.
		device->content_type = gIntelPartitionMapModule.pretty_name;
		return priority;
	}

	// The primary covers sectors 2048 to 4095 and the extended partition 4096 to 16383, the end of
	// the disk. The first record at 4096 has its data at 6144 to 7167; the second record follows
	// at 7168, with data at 7169 to 9215.
	static MbrImage WithExtended()
	{
		MbrImage image(kSectors);
		image.SetPrimary(0, {0x0C, 2048, 2048, true});
		image.SetPrimary(1, {0x05, 4096, 12288});
		image.SetChain(4096, {{0x83, 2048, 1024}, {0xEB, 1, 2047}});
		return image;
	}
};

}	// namespace


TEST_F(IntelModuleTest, PrimariesBecomeChildren)
{
	MbrImage image(kSectors);
	// Slots 0 and 2 stay empty, so the children must follow slot order with the unused slots left
	// out.
	image.SetPrimary(1, {0x83, 2048, 4096, true});
	image.SetPrimary(3, {0x42, 8192, 2048});
	boot::Partition* device = AddDevice(image.data);
	EXPECT_FLOAT_EQ(ScanMap(device), 0.81f);
	EXPECT_NE(device->flags & kPartitionIsPartitioningSystem, 0u);
	EXPECT_EQ(device->content_size, device->size);

	std::vector<boot::Partition*> children = Children(device);
	ASSERT_EQ(children.size(), 2u);
	EXPECT_EQ(children[0]->offset, 2048 * 512);
	EXPECT_EQ(children[0]->size, 4096 * 512);
	EXPECT_STREQ(children[0]->type, "Linux native");
	// The type is printed in decimal: 0x83 is 131, and 0x42 below is 66.
	EXPECT_STREQ(children[0]->parameters, "type = 131 ; active = 1");
	EXPECT_EQ(children[0]->block_size, 512u);
	EXPECT_EQ(children[1]->offset, 8192 * 512);
	EXPECT_STREQ(children[1]->type, "Windows 2000 marker (proprietary extended)");
	EXPECT_STREQ(children[1]->parameters, "type = 66 ; active = 0");
}


TEST_F(IntelModuleTest, UnknownTypeName)
{
	MbrImage image(kSectors);
	image.SetPrimary(0, {0x99, 2048, 4096});
	boot::Partition* device = AddDevice(image.data);
	EXPECT_FLOAT_EQ(ScanMap(device), 0.81f);
	ASSERT_EQ(Children(device).size(), 1u);
	EXPECT_STREQ(Children(device)[0]->type, "Unrecognized Type 0x99");
}


// Only the signature is set, with no entry in use. The map is still recognised, but at 0.5 instead
// of the 0.81 that a filled table gets.
TEST_F(IntelModuleTest, EmptyMapHasLowPriority)
{
	boot::Partition* device = AddDevice(MbrImage(kSectors).data);
	EXPECT_FLOAT_EQ(ScanMap(device), 0.5f);
	EXPECT_TRUE(Children(device).empty());
}


TEST_F(IntelModuleTest, NotRecognised)
{
	struct Case {
		const char* what;
		std::vector<uint8_t> data;
	};
	test::GptImage gpt(kSectors);
	gpt.SetEntry(0, {test::kLinuxDataGUID, 2048, 4095, u"data"});
	gpt.Write();
	MbrImage overlapping(kSectors);
	// A partition starting at sector 0 would contain the very sector that holds the table.
	overlapping.SetPrimary(0, {0x83, 0, 4096});
	// The primary GPT header is damaged, so its signature no longer shows,
	// but the backup is intact: the disk still belongs to its GPT.
	test::GptImage damagedPrimary = gpt;
	damagedPrimary.Damage(damagedPrimary.HeaderOffset(true));
	// The same with a hybrid MBR that lists a partition beside the 0xEE one.
	test::GptImage hybrid = damagedPrimary;
	MbrImage hybridTable(kSectors);
	hybridTable.SetPrimary(0, {0xEE, 1, 2047});
	hybridTable.SetPrimary(1, {0x0C, 2048, 2048});
	// Replaces sector 0 alone, so the damaged primary header and the intact backup stay as they
	// were.
	memcpy(hybrid.data.data(), hybridTable.data.data(), 512);
	const Case kCases[] = {
		{"no signature", std::vector<uint8_t>(kSectors * 512)},
		{"protective MBR of a GPT disk", gpt.data},
		{"protective MBR, damaged primary GPT header", damagedPrimary.data},
		{"hybrid MBR, damaged primary GPT header", hybrid.data},
		{"table inside a partition", overlapping.data},
	};
	for (const Case& c : kCases) {
		Reset();
		boot::Partition* device = AddDevice(c.data);
		// ScanMap() also checks for each refused image that no cookie was left behind.
		EXPECT_LT(ScanMap(device), 0.0f) << c.what;
	}
}


TEST_F(IntelModuleTest, ProtectiveTypeWithoutAnyGPTHeader)
{
	// A 0xEE entry on a disk where neither GPT header is valid is just a
	// type byte: the MBR is the disk's map, with the 0xEE entry a child.
	test::GptImage noHeaders(kSectors);
	noHeaders.SetEntry(0, {test::kLinuxDataGUID, 2048, 4095, u"data"});
	noHeaders.Write();
	noHeaders.Damage(noHeaders.HeaderOffset(true));
	noHeaders.Damage(noHeaders.HeaderOffset(false));
	MbrImage table(kSectors);
	table.SetPrimary(0, {0xEE, 1, 2047});
	table.SetPrimary(1, {0x83, 2048, 4096, true});
	// This copy never held any GPT structure, while noHeaders had a full GPT before both its
	// headers were damaged. Both disks must give the same result.
	std::vector<uint8_t> stray = table.data;
	memcpy(noHeaders.data.data(), table.data.data(), 512);

	for (const std::vector<uint8_t>* data : {&stray, &noHeaders.data}) {
		Reset();
		boot::Partition* device = AddDevice(*data);
		EXPECT_FLOAT_EQ(ScanMap(device), 0.81f);
		std::vector<boot::Partition*> children = Children(device);
		ASSERT_EQ(children.size(), 2u);
		EXPECT_STREQ(children[0]->type, "GPT");
		EXPECT_STREQ(children[1]->type, "Linux native");
		EXPECT_EQ(children[1]->offset, 2048 * 512);
	}
}


TEST_F(IntelModuleTest, OnlyWholeDevicesCarryAMap)
{
	boot::Partition* device = AddDevice(WithExtended().data);
	EXPECT_FLOAT_EQ(ScanMap(device), 0.81f);
	std::vector<boot::Partition*> children = Children(device);
	ASSERT_EQ(children.size(), 2u);

	// A child holding a table of its own is not a map; nor is a partition
	// typed as an extended one.
	void* cookie = nullptr;
	EXPECT_LT(pm_identify_partition(Open(children[0]), children[0], &cookie),
		0.0f);
	EXPECT_LT(pm_identify_partition(Open(children[1]), children[1], &cookie),
		0.0f);
	EXPECT_EQ(cookie, nullptr);
}


TEST_F(IntelModuleTest, ChildWithATableStaysNoMapAfterItsParentIsGone)
{
	// A primary partition whose first sector holds a valid MBR of its own.
	MbrImage inner(8192);
	inner.SetPrimary(0, {0xEB, 64, 1024, true});
	MbrImage image(kSectors);
	image.SetPrimary(0, {0x83, 2048, 8192});
	// One sector is enough, since the table and its signature lie within it. The inner entry ends
	// at sector 1088 of 8192, so the table would be plausible for a disk of the child's size.
	memcpy(&image.data[2048 * 512], inner.data.data(), 512);
	boot::Partition* device = AddDevice(image.data);
	EXPECT_FLOAT_EQ(ScanMap(device), 0.81f);
	std::vector<boot::Partition*> children = Children(device);
	ASSERT_EQ(children.size(), 1u);
	boot::Partition* child = children[0];

	void* cookie = nullptr;
	EXPECT_LT(pm_identify_partition(Open(child), child, &cookie), 0.0f);

	// The boot search keeps the children and deletes the whole device,
	// which leaves the child without a parent. Nothing may hold the device
	// open then: only the disk's own descriptor stays.
	for (size_t i = 1; i < fDescriptors.size(); i++)
		quelt_close(fDescriptors[i]);
	// Drops the descriptors just closed, so the fixture's list holds open ones only.
	fDescriptors.resize(1);
	// The child is unlinked from the device and put in the global list, and the device leaves that
	// list, before the delete below. Otherwise a list would keep a pointer to freed memory.
	device->Children().Remove(child);
	gPartitions.Add(child);
	gPartitions.Remove(device);
	fDevices.clear();
	// The fixture now tracks the child in place of the device.
	fDevices.push_back(child);
	delete device;
	ASSERT_EQ(get_parent_partition(child->id), nullptr);

	// With no parent left to find, the refusal has to rest on something the child itself still
	// carries.
	EXPECT_LT(pm_identify_partition(Open(child), child, &cookie), 0.0f);
	EXPECT_EQ(cookie, nullptr);
}


TEST_F(IntelModuleTest, ExtendedPartitionBecomesLogicalPartitions)
{
	boot::Partition* device = AddDevice(WithExtended().data);
	EXPECT_FLOAT_EQ(ScanMap(device), 0.81f);
	std::vector<boot::Partition*> children = Children(device);
	ASSERT_EQ(children.size(), 2u);
	boot::Partition* extended = children[1];
	EXPECT_STREQ(extended->type, "Intel Extended Partition");

	int fd = Open(extended);
	void* cookie = nullptr;
	// The first child has type 0x0C, which is not an extended type, so it is refused even though
	// its parent is an Intel map.
	EXPECT_LT(ep_identify_partition(fd, children[0], &cookie), 0.0f);
	EXPECT_FLOAT_EQ(ep_identify_partition(fd, extended, &cookie), 0.95f);
	EXPECT_EQ(cookie, nullptr);
	ASSERT_EQ(ep_scan_partition(fd, extended, cookie), STATUS_OK);
	EXPECT_NE(extended->flags & kPartitionIsPartitioningSystem, 0u);

	std::vector<boot::Partition*> logicals = Children(extended);
	ASSERT_EQ(logicals.size(), 2u);
	// The data starts 2048 sectors after the record at 4096, so at sector 6144. The table offset
	// in the parameters is that of the record: 4096 * 512 is 2097152.
	EXPECT_EQ(logicals[0]->offset, (4096 + 2048) * 512);
	EXPECT_EQ(logicals[0]->size, 1024 * 512);
	EXPECT_STREQ(logicals[0]->type, "Linux native");
	EXPECT_STREQ(logicals[0]->parameters,
		"active false ;\npartition_table_offset 2097152 ;\n");
	// The link in the first record holds 3072, counted from the extended partition's start, which
	// leads to the record at 7168. The data follows one sector later, and 7168 * 512 gives the
	// table offset 3670016.
	EXPECT_EQ(logicals[1]->offset, (4096 + 2048 + 1024 + 1) * 512);
	EXPECT_EQ(logicals[1]->size, 2047 * 512);
	EXPECT_STREQ(logicals[1]->type, "Yeo File System");
	EXPECT_STREQ(logicals[1]->parameters, "active false ;\n"
		"partition_table_offset 3670016 ;\n");
}


TEST_F(IntelModuleTest, ExtendedModuleNeedsAnIntelParent)
{
	boot::Partition* device = AddDevice(WithExtended().data);
	EXPECT_FLOAT_EQ(ScanMap(device), 0.81f);
	boot::Partition* extended = Children(device)[1];
	// Only the parent's content type changes; the child keeps its extended type and is now
	// refused.
	device->content_type = "GUID Partition Map";
	void* cookie = nullptr;
	EXPECT_LT(ep_identify_partition(Open(extended), extended, &cookie), 0.0f);
	// The scan makes its own check and fails too, here without an open descriptor.
	EXPECT_EQ(ep_scan_partition(-1, extended, nullptr), STATUS_ERROR);
}


TEST_F(IntelModuleTest, MapOfANestedDeviceKeepsItsOffset)
{
	const off_t kOffset = 1024 * 1024;
	std::vector<uint8_t> data(kOffset);
	MbrImage image = WithExtended();
	// The disk is 1 MiB of zeros followed by the image, so the MBR lies at kOffset and not at byte
	// 0.
	data.insert(data.end(), image.data.begin(), image.data.end());
	boot::Partition* device = AddDevice(data, 512, kOffset);
	EXPECT_FLOAT_EQ(ScanMap(device), 0.81f);
	std::vector<boot::Partition*> children = Children(device);
	ASSERT_EQ(children.size(), 2u);
	// Table entries count from the device's start, so its offset is added: 1048576 + 2048 * 512 is
	// 2097152.
	EXPECT_EQ(children[0]->offset, kOffset + 2048 * 512);

	boot::Partition* extended = children[1];
	ASSERT_EQ(ep_scan_partition(Open(extended), extended, nullptr), STATUS_OK);
	std::vector<boot::Partition*> logicals = Children(extended);
	ASSERT_EQ(logicals.size(), 2u);
	// The same shift has to reach the logical partitions: 1048576 + 6144 * 512 is 4194304.
	EXPECT_EQ(logicals[0]->offset, kOffset + (4096 + 2048) * 512);
}


TEST(IntelModule, Records)
{
	EXPECT_STREQ(gIntelPartitionMapModule.module_name,
		"partitioning_systems/intel/map/v1");
	EXPECT_STREQ(gIntelPartitionMapModule.short_name, "intel");
	EXPECT_STREQ(gIntelPartitionMapModule.pretty_name, "Intel Partition Map");
	EXPECT_STREQ(gIntelExtendedPartitionModule.module_name,
		"partitioning_systems/intel/extended/v1");
	EXPECT_STREQ(gIntelExtendedPartitionModule.short_name, "intel_extended");
	EXPECT_STREQ(gIntelExtendedPartitionModule.pretty_name,
		"Intel Extended Partition");
	// Ties the module record to the function that the tests above call directly.
	EXPECT_EQ(gIntelExtendedPartitionModule.scan_partition, ep_scan_partition);
	EXPECT_EQ(gIntelPartitionMapModule.std_ops(1), STATUS_OK);
	EXPECT_EQ(gIntelPartitionMapModule.std_ops(7), STATUS_ERROR);
}
