// Hostile PC partition tables: whatever the descriptors say, the modules
// must end, neither crash nor create a child outside the disk.
#include <gtest/gtest.h>

#include <random>

#include <partitioning_systems/intel.h>

#include "gpt/scan_fixture.h"
#include "intel/mbr_image.h"

using test::MbrImage;


namespace {

// Feeds randomly damaged partition tables through the identify and scan calls of the partition map
// module, then hands each child found to the extended partition module. Every round starts from a
// valid table with a chain of three, damages one to four descriptors and resets the fixture. A
// refusal to identify is a fine result, but once a table is accepted its scan must succeed, and
// all children of both levels must lie within the device.
const uint64_t kSectors = 4096;

class IntelRobustnessTest : public test::ScanFixture {
protected:
	// Favours values near the limits: up to 7 sectors past the disk's end, or within 3 of the
	// 32-bit maximum. Uniform values alone would rarely come close to either.
	uint32_t RandomValue()
	{
		switch (fRandom() % 3) {
			case 0:
				return fRandom() % (kSectors + 8);
			case 1:
				return 0xFFFFFFFF - fRandom() % 4;
			default:
				return fRandom();
		}
	}

	test::MbrEntry RandomEntry()
	{
		static const uint8_t kTypes[] = {0, 0x05, 0x0F, 0x85, 0x83, 0x0C};
		return {kTypes[fRandom() % sizeof(kTypes)], RandomValue(),
			RandomValue(), fRandom() % 2 == 0};
	}

	// The fixed seed yields the same tables on every run, so the round number in a failure is
	// enough to find the case again.
	std::mt19937 fRandom{77};
};

}	// namespace


TEST_F(IntelRobustnessTest, MutatedTablesStayInsideTheDisk)
{
	for (int round = 0; round < 250; round++) {
		MbrImage image(kSectors);
		image.SetPrimary(0, {0x83, 64, 512});
		image.SetPrimary(1, {0x05, 1024, 2048});
		std::vector<uint64_t> records = image.SetChain(1024,
			{{0x83, 1, 100}, {0x0C, 1, 100}, {0xEB, 1, 100}});

		// Damage a few descriptors of the MBR or of the chain.
		for (int i = 1 + fRandom() % 4; i > 0; i--) {
			uint64_t sector = fRandom() % 2 ? 0
				: records[fRandom() % records.size()];
			// Any of the four slots may be hit, including those the valid table leaves empty.
			image.SetEntry(sector, fRandom() % 4, RandomEntry());
		}

		Reset();
		boot::Partition* device = AddDevice(image.data);
		int fd = Open(device);
		void* cookie = nullptr;
		if (pm_identify_partition(fd, device, &cookie) < 0)
			continue;
		ASSERT_EQ(pm_scan_partition(fd, device, cookie), STATUS_OK);
		pm_free_identify_partition_cookie(device, cookie);
		device->content_type = gIntelPartitionMapModule.pretty_name;

		std::vector<boot::Partition*> all;
		for (boot::Partition* child : Children(device)) {
			all.push_back(child);
			void* unused = nullptr;
			int childFD = Open(child);
			if (ep_identify_partition(childFD, child, &unused) < 0)
				continue;
			ASSERT_EQ(ep_scan_partition(childFD, child, unused), STATUS_OK);
			for (boot::Partition* logical : Children(child))
				all.push_back(logical);
		}
		for (boot::Partition* partition : all) {
			SCOPED_TRACE("round " + std::to_string(round));
			EXPECT_GE(partition->offset, 0);
			EXPECT_GT(partition->size, 0);
			EXPECT_LE(partition->offset + partition->size, device->size);
		}
	}
}
