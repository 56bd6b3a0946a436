// Segments linked at or above 2^63: the region arithmetic must stay
// defined (the first region delta is the negated start, and 2^63 has no
// negative counterpart in 64 bits).
#include "elf_test_support.h"

namespace test {
namespace {

using ElfHighAddressTest = ElfTest;


TEST_F(ElfHighAddressTest, TextAtTwoToTheSixtyThirdLoads)
{
	static const uint64 kBase = 0x8000000000000000ull;
	ElfFile file(test_image("boot_module_a"));
	Elf64_Ehdr header = file.Header();
	for (int i = 0; i < header.e_phnum; i++) {
		Elf64_Phdr segment = file.ProgramHeader(i);
		if (segment.p_type != PT_LOAD)
			continue;
		segment.p_vaddr += kBase;
		segment.p_paddr += kBase;
		file.SetProgramHeader(i, segment);
	}

	preloaded_elf64_image* image = nullptr;
	ASSERT_EQ(Load(file.Data(), &image), STATUS_OK);
	// Placed at its link address: nothing moved.
	EXPECT_EQ(VALUE(image->text_region.start), kBase);
	EXPECT_EQ(VALUE(image->text_region.delta), 0);
	EXPECT_EQ(VALUE(image->data_region.delta), 0);
	EXPECT_GT(VALUE(image->data_region.start), kBase);
}

}	// namespace
}	// namespace test
