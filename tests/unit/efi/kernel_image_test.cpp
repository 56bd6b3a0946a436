// The checks of the kernel image record before the hand-off.
#include <gtest/gtest.h>

#include <cstring>

#include <boot/kernel_args.h>

#include "../../../src/system/boot/platform/efi/kernel_image.cpp"

namespace {

// The tests check which kernel image records kernel_image_to_start() lets through to the hand-off.
// SetUp() points gKernelArgs at a valid 64-bit image, and each test damages one property and
// expects either the image back or a boot stopped with a message.
const uint64 kText = 0xffffffff80000000ULL;


class KernelImageTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		memset((void*)&fImage, 0, sizeof(fImage));
		fImage.elf_class = ELFCLASS64;
		fImage.text_region.start = kText;
		fImage.text_region.size = 0x3000;
		fImage.elf_header.e_entry = kText + 0x280;
		gKernelArgs.kernel_image = &fImage;
	}

	preloaded_elf64_image fImage;
};


TEST_F(KernelImageTest, A64BitImageWithItsEntryInTheTextStarts)
{
	EXPECT_EQ(kernel_image_to_start(), &fImage);
	fImage.elf_header.e_entry = kText;
	EXPECT_EQ(kernel_image_to_start(), &fImage);
	// The text covers 0x3000 bytes from kText, so 0x2fff is the last offset accepted and the start
	// itself is the first.
	fImage.elf_header.e_entry = kText + 0x2fff;
	EXPECT_EQ(kernel_image_to_start(), &fImage);
}


TEST_F(KernelImageTest, OtherClassesStopTheBoot)
{
	// ELF knows the classes 1 for 32-bit and 2 for 64-bit; 0 and 3 lie on either side.
	fImage.elf_class = 0;
	EXPECT_DEATH(kernel_image_to_start(),
		"Unknown kernel format! Not 32-bit or 64-bit!");
	fImage.elf_class = 3;
	EXPECT_DEATH(kernel_image_to_start(), "Unknown kernel format!");
	fImage.elf_class = ELFCLASS32;
	EXPECT_DEATH(kernel_image_to_start(), "32-bit kernels are not supported");
	gKernelArgs.kernel_image = nullptr;
	EXPECT_DEATH(kernel_image_to_start(), "No kernel image to start");
}


// An entry point read from a damaged file must not become the jump target.
TEST_F(KernelImageTest, EntryOutsideTheTextStopsTheBoot)
{
	// The first two are the nearest addresses outside the text: one byte before it and the first
	// byte after it.
	const uint64 entries[] = { kText - 1, kText + 0x3000, 0, 0x100000,
		~(uint64)0 };
	for (uint64 entry : entries) {
		fImage.elf_header.e_entry = entry;
		EXPECT_DEATH(kernel_image_to_start(), "Kernel entry (0|0x[0-9a-f]+) lies "
			"outside its text 0xffffffff80000000 - 0xffffffff80003000")
			<< std::hex << entry;
	}
}

}	// namespace
