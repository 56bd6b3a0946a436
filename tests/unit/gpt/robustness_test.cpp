// Hostile GPT tables with valid CRCs: whatever the fields say, the module
// must neither crash nor create a child outside its parent.
#include <gtest/gtest.h>

#include <random>

#include <partitioning_systems/gpt.h>

#include "gpt/gpt_image.h"
#include "gpt/scan_fixture.h"

using test::GptImage;


namespace {

// Each round builds a valid table of three entries, corrupts one to three fields, recomputes the
// checksum and runs identify and scan on the result. Mutate() picks the field and RandomValue()
// most of the values. Rejecting the table is a fine outcome; any child that is created must lie
// within the device and start after block 0.
const uint64_t kBlocks = 256;

class GptRobustnessTest : public test::ScanFixture {
protected:
	uint64_t RandomValue()
	{
		// Mostly plausible numbers, sometimes edges and huge ones.
		switch (fRandom() % 4) {
			// Gives 0 to 259, so 256 to 259 fall just past the end of the disk.
			case 0:
				return fRandom() % (kBlocks + 4);
			case 1:
				return ~0ull - fRandom() % 4;
			case 2:
				return 1ull << (fRandom() % 64);
			default:
				// The generator yields 32 bits per draw, so two draws fill the value.
				return ((uint64_t)fRandom() << 32) | fRandom();
		}
	}

	void Mutate(GptImage& image)
	{
		bool primary = fRandom() % 2;
		switch (fRandom() % 6) {
			case 0:
				image.Set32(primary, test::kEntryCountField, RandomValue(),
					false);
				break;
			case 1:
				image.Set32(primary, test::kEntrySizeField,
					fRandom() % 2 ? 64 * (fRandom() % 5) : RandomValue(), false);
				break;
			case 2:
				image.Set64(primary, test::kEntriesBlockField, RandomValue(),
					false);
				break;
			case 3:
				image.Set64(primary, test::kAlternateBlockField, RandomValue(),
					false);
				break;
			// Takes two of the six draws, so entry bounds change twice as often as any single
			// header field. Slot 2 is unused in the test's table.
			default:
			{
				// A start or end block of one of the first entries.
				size_t offset = image.EntriesOffset(primary)
					+ 128 * (fRandom() % 4) + 32 + 8 * (fRandom() % 2);
				uint64_t value = RandomValue();
				memcpy(&image.data[offset], &value, 8);
				break;
			}
		}
		// Must follow the change, or a stale checksum would hide the damaged field from the code
		// under test.
		image.FixEntriesCRC(primary);
	}

	// The fixed seed repeats the same sequence on each run, so a reported round can be reproduced.
	std::mt19937 fRandom{2024};
};

}	// namespace


TEST_F(GptRobustnessTest, MutatedTablesStayInsideTheDisk)
{
	for (int round = 0; round < 400; round++) {
		GptImage image(kBlocks);
		image.SetEntry(0, {test::kLinuxDataGUID, 40, 99, u"a"});
		image.SetEntry(1, {test::kYeoGUID, 100, 199, u"b"});
		image.SetEntry(3, {test::kEfiSystemGUID, 200, 220, u"c"});
		image.Write();
		for (int i = 1 + fRandom() % 3; i > 0; i--)
			Mutate(image);

		// The fixture holds one device at a time, so the previous round's is removed first.
		Reset();
		boot::Partition* device = AddDevice(image.data);
		int fd = Open(device);
		void* cookie = nullptr;
		float priority = efi_gpt_identify_partition(fd, device, &cookie);
		if (priority < 0)
			continue;
		efi_gpt_scan_partition(fd, device, cookie);
		for (boot::Partition* child : Children(device)) {
			SCOPED_TRACE("round " + std::to_string(round));
			EXPECT_GE(child->offset, 512);
			EXPECT_GT(child->size, 0);
			EXPECT_LE(child->offset + child->size, device->size);
		}
	}
}
