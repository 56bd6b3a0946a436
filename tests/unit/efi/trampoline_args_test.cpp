// The argument block of the processor start-up program, filled in a
// buffer standing for the page at 0x8000.
#include <gtest/gtest.h>

#include <cstring>

// The block code is compiled into the test.
#include "../../../src/system/boot/platform/efi/x86_64/trampoline_args.cpp"

namespace {

template<typename T>
T
field(const uint8* block, size_t offset)
{
	T value;
	memcpy(&value, block + offset, sizeof(value));
	return value;
}


TEST(TrampolineArgsTest, BlockLayout)
{
	alignas(4096) uint8 block[4096];
	memset(block, 0xcc, sizeof(block));
	trampoline_target target = { 0x7f000, 0x7e010, 0xffffffff80001234ULL,
		0x1f000000 };
	prepare_trampoline_args((trampoline_args*)block, kTrampolineArgs,
		kTrampolineCode, target, 3, 0xffffffff82345000ULL);

	EXPECT_EQ(field<uint32>(block, 0x00), 0x9000u);
	EXPECT_EQ(field<uint32>(block, 0x04), 0x8038u);
	EXPECT_EQ(field<uint32>(block, 0x08), 0x7f000u);
	EXPECT_EQ(field<uint32>(block, 0x0c), 0x7e010u);
	EXPECT_EQ(field<uint64>(block, 0x10), 0xffffffff80001234ULL);
	EXPECT_EQ(field<uint64>(block, 0x18), 0x1f000000u);
	EXPECT_EQ(field<uint64>(block, 0x20), 3u);
	EXPECT_EQ(field<uint64>(block, 0x28), 0xffffffff82345000ULL);
	EXPECT_EQ(field<uint64>(block, 0x30), 1u);
	// 32-bit GDT descriptor and its three entries.
	EXPECT_EQ(field<uint16>(block, 0x38), 0x17u);
	EXPECT_EQ(field<uint32>(block, 0x3a), 0x803eu);
	EXPECT_EQ(field<uint64>(block, 0x3e), 0u);
	EXPECT_EQ(field<uint64>(block, 0x46), 0x00cf9a000000ffffULL);
	EXPECT_EQ(field<uint64>(block, 0x4e), 0x00cf92000000ffffULL);
	// Nothing beyond the block is touched.
	EXPECT_EQ(block[0x56], 0xcc);
}


TEST(TrampolineArgsTest, SentinelClearedByTheProcessor)
{
	alignas(4096) uint8 block[4096] = {};
	trampoline_args* args = (trampoline_args*)block;
	prepare_trampoline_args(args, kTrampolineArgs, kTrampolineCode, {}, 1, 0);
	EXPECT_EQ(get_sentinel(args), 1u);

	// The start-up program writes 8 zero bytes; only the low half counts.
	memset(block + 0x30, 0, 4);
	EXPECT_EQ(get_sentinel(args), 0u);
}

}	// namespace
