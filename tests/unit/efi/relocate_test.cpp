// The firmware image's self-relocation, run on a fake image in host memory.
// The routine is plain code over its arguments, so its source is compiled
// into the test directly.
#include <gtest/gtest.h>

#include <string.h>

#include "../../../src/system/boot/platform/efi/relocate.cpp"

namespace {

// A tiny "image": words to relocate, then the relocation table.
struct FakeImage {
	uint64 words[4];
	elf64_rela relocations[4];
};

const uint64 kRelocationOther = 1;	// R_X86_64_64: not applied here


class RelocateTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		memset(&fImage, 0, sizeof(fImage));
		for (int i = 0; i < 4; i++)
			fImage.words[i] = 0x1000 * (i + 1);
		SetRelocation(0, 0, kRelocationX86_64Relative);
		SetRelocation(1, 1, kRelocationOther);
		SetRelocation(2, 2, kRelocationX86_64Relative);
		SetRelocation(3, 3, kRelocationX86_64Relative);
	}

	void SetRelocation(int index, int word, uint64 type)
	{
		fImage.relocations[index].r_offset = offsetof(FakeImage, words)
			+ word * sizeof(uint64);
		// The symbol index in the high half must not matter.
		fImage.relocations[index].r_info = (7ULL << 32) | type;
		fImage.relocations[index].r_addend = 0x7777;
	}

	addr_t Base() { return (addr_t)&fImage; }

	uint64 Original(int word) { return 0x1000 * (word + 1); }

	FakeImage fImage;
};


TEST_F(RelocateTest, AppliesOnlyRelativeEntries)
{
	const elf64_dyn dynamic[] = {
		{ 0x6ffffef5, 0x1234 },		// unrelated tags are skipped
		{ kDynamicRela, offsetof(FakeImage, relocations) },
		{ kDynamicRelaSize, sizeof(fImage.relocations) },
		{ kDynamicRelaEntrySize, sizeof(elf64_rela) },
		{ kDynamicNull, 0 },
	};
	EXPECT_EQ(_relocate(Base(), dynamic), EFI_SUCCESS);
	EXPECT_EQ(fImage.words[0], Original(0) + Base());
	EXPECT_EQ(fImage.words[1], Original(1));
	EXPECT_EQ(fImage.words[2], Original(2) + Base());
	EXPECT_EQ(fImage.words[3], Original(3) + Base());
}


TEST_F(RelocateTest, EntrySizeStepsAndPartialEntriesAreLeftOut)
{
	// Only the first two and a half entries are announced.
	const elf64_dyn dynamic[] = {
		{ kDynamicRelaEntrySize, sizeof(elf64_rela) },
		{ kDynamicRelaSize, 2 * sizeof(elf64_rela) + 8 },
		{ kDynamicRela, offsetof(FakeImage, relocations) },
		{ kDynamicNull, 0 },
	};
	EXPECT_EQ(_relocate(Base(), dynamic), EFI_SUCCESS);
	EXPECT_EQ(fImage.words[0], Original(0) + Base());
	EXPECT_EQ(fImage.words[2], Original(2));
	EXPECT_EQ(fImage.words[3], Original(3));
}


TEST_F(RelocateTest, IncompleteTablesChangeNothing)
{
	const struct {
		const char* name;
		elf64_dyn dynamic[4];
		EFI_STATUS result;
	} kCases[] = {
		{ "no table at all", { { kDynamicRelaSize, 96 }, { kDynamicNull, 0 } },
			EFI_SUCCESS },
		{ "table without entry size", { { kDynamicRela, 32 },
			{ kDynamicRelaSize, 96 }, { kDynamicNull, 0 } }, EFI_LOAD_ERROR },
		{ "entry size without table", { { kDynamicRelaEntrySize, 24 },
			{ kDynamicRelaSize, 96 }, { kDynamicNull, 0 } }, EFI_LOAD_ERROR },
		{ "entry size 0", { { kDynamicRela, 32 }, { kDynamicRelaSize, 96 },
			{ kDynamicRelaEntrySize, 0 }, { kDynamicNull, 0 } },
			EFI_LOAD_ERROR },
		{ "entry shorter than a record", { { kDynamicRela, 32 },
			{ kDynamicRelaSize, 96 }, { kDynamicRelaEntrySize, 8 },
			{ kDynamicNull, 0 } }, EFI_LOAD_ERROR },
	};

	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testCase.name);
		SetUp();
		EXPECT_EQ(_relocate(Base(), testCase.dynamic), testCase.result);
		for (int i = 0; i < 4; i++)
			EXPECT_EQ(fImage.words[i], Original(i));
	}
}

}	// namespace
