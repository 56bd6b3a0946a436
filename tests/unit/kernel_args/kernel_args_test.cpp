// The kernel_args record as the kernel sees it (bytes at fixed offsets) and
// kernel-args memory: chunks, own regions, the range list and giving back.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <boot/memory/heap.h>
#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <boot/stage2.h>
#include <support/status.h>

namespace {

// Checks the binary layout of the records passed to the kernel, then the allocator that hands out
// memory for them. The layout tests write fields by name and look for the bytes at fixed offsets.
// The allocator tests compare the addresses of successive requests, which shows how much of a
// chunk each one used, and look at the range list in gKernelArgs. They count on that list being
// empty and on no chunk being open when a test begins.
const uint64_t kChunkSize = 65536;

// Copies into the low bytes of a zeroed value, which is right for little-endian machines and sizes
// up to 8. Copying also avoids unaligned reads, as many of the offsets are odd.
uint64_t
read_bytes(size_t offset, size_t size)
{
	uint64_t value = 0;
	memcpy(&value, (const uint8_t*)&gKernelArgs + offset, size);
	return value;
}


uint64_t
kernel_address_of(void* address)
{
	uint64_t result = 0;
	EXPECT_EQ(platform_bootloader_address_to_kernel_address(address,
		&result), STATUS_OK);
	return result;
}


class KernelArgsMemoryTest : public ::testing::Test {
protected:
	// The heap must be ready before the first kernel-args request.
	void SetUp() override { ASSERT_EQ(heap_init(&fArgs), 0); }

	stage2_args fArgs = {};
};

}	// namespace


TEST(KernelArgsLayoutTest, FieldsLandAtTheirOffsets)
{
	EXPECT_EQ(sizeof(kernel_args), 3744u);
	const uint8_t* bytes = (const uint8_t*)&gKernelArgs;
	// The byte count at the end of the test relies on this: every non-zero byte found then must
	// come from the assignments below.
	for (size_t i = 0; i < sizeof(kernel_args); i++)
		ASSERT_EQ(bytes[i], 0) << "gKernelArgs starts zeroed, byte " << i;

	gKernelArgs.args_size = 3732;
	gKernelArgs.kernel_args_range_count = 3;
	gKernelArgs.ignored_memory_size = 0x1122334455667788ULL;
	// The highest index used checks the entry size as well: 0x774 + 63 * 16 + 8 = 0xb6c, and the 8
	// bytes there end right where boot_volume begins.
	gKernelArgs.cpu_stacks[63].size = 0x4000;
	gKernelArgs.boot_volume = (void*)0xaabbccdd00112233ULL;
	gKernelArgs.frame_buffer.bytes_per_row = 4096;
	gKernelArgs.frame_buffer.enabled = 1;
	gKernelArgs.display_info = (void*)0x0102030405060708ULL;
	gKernelArgs.debug_output = (void*)0x1112131415161718ULL;
	gKernelArgs.debug_output_size = 0x21222324;
	gKernelArgs.save_previous_syslog = 1;
	gKernelArgs.keep_debug_syslog = 1;
	gKernelArgs.platform_data.serial_ports[0] = 0x3f8;
	gKernelArgs.arch_data.cpu_clock_speed = 0x0000000123456789ULL;
	gKernelArgs.arch_data.local_apic = 0xfee00000ULL;
	gKernelArgs.arch_data.cpu_apic_versions[1] = 0x10;
	gKernelArgs.arch_data.acpi_root = 0xe0000;
	gKernelArgs.ucode_data_size = 0x31323334;

	struct { size_t offset; size_t size; uint64_t value; } fields[] = {
		{0x000, 4, 3732},
		{0x624, 4, 3},
		{0x768, 8, 0x1122334455667788ULL},
		{0x774 + 63 * 16 + 8, 8, 0x4000},
		{0xb74, 8, 0xaabbccdd00112233ULL},
		{0xb98, 4, 4096},
		{0xba1, 1, 1},
		{0xbaf, 8, 0x0102030405060708ULL},
		{0xbb7, 8, 0x1112131415161718ULL},
		{0xbc7, 4, 0x21222324},
		{0xbcb, 4, 1},
		{0xbcf, 1, 1},
		{0xbd0, 2, 0x3f8},
		{0xbfc, 8, 0x0000000123456789ULL},
		{0xc6c, 8, 0xfee00000ULL},
		{0xd7c, 4, 0x10},
		{0xe84, 8, 0xe0000},
		{0xe9c, 4, 0x31323334},
	};
	for (const auto& field : fields) {
		EXPECT_EQ(read_bytes(field.offset, field.size), field.value)
			<< std::hex << "offset 0x" << field.offset;
	}

	// Nothing else was touched.
	size_t nonZero = 0;
	for (size_t i = 0; i < sizeof(kernel_args); i++)
		nonZero += bytes[i] != 0;
	size_t expectedNonZero = 0;
	// Zero bytes within a value cannot be told from untouched ones, so only its non-zero bytes are
	// counted. 3732 is 0x0e94 and adds two, 0x4000 adds one.
	for (const auto& field : fields) {
		for (size_t i = 0; i < field.size; i++)
			expectedNonZero += (field.value >> (8 * i) & 0xff) != 0;
	}
	EXPECT_EQ(nonZero, expectedNonZero);
}


TEST(KernelArgsLayoutTest, ImageAndSettingsRecordsArePacked)
{
	preloaded_elf64_image image;
	memset(&image, 0, sizeof(image));
	// A single byte, after which the next field follows without padding at the odd offset 0x11.
	// The 64-bit values have a different number in each byte, so a shifted field shows up at once.
	image.elf_class = 2;
	image.dynamic_section.start = 0x0807060504030201ULL;
	image.inode = 0x1817161514131211ULL;
	image.elf_header.e_entry = 0x2827262524232221ULL;
	image.text_region.delta = -2;
	image.pltrel_type = 7;

	const uint8_t* bytes = (const uint8_t*)&image;
	EXPECT_EQ(bytes[0x10], 2);
	EXPECT_EQ(bytes[0x11], 0x01);
	EXPECT_EQ(bytes[0x18], 0x08);
	EXPECT_EQ(bytes[0x31], 0x11);
	// e_entry sits 24 bytes into the ELF header.
	EXPECT_EQ(bytes[0x3e + 24], 0x21);
	// -2 is stored as 0xfe followed by seven 0xff bytes. Checking the first and the last proves
	// that the field is 8 bytes wide.
	EXPECT_EQ(bytes[0x7e + 20], 0xfe);
	EXPECT_EQ(bytes[0x7e + 27], 0xff);
	EXPECT_EQ(bytes[0xee], 7);

	driver_settings_file file;
	memset(&file, 0, sizeof(file));
	file.text_size = 0x44332211;
	EXPECT_EQ(((const uint8_t*)&file)[0x30], 0x11);
}


TEST_F(KernelArgsMemoryTest, SmallAllocationsShareAChunk)
{
	uint8_t* first = (uint8_t*)kernel_args_malloc(100, 8);
	ASSERT_NE(first, nullptr);
	EXPECT_EQ((addr_t)first % kPageSize, 0u);
	ASSERT_EQ(gKernelArgs.kernel_args_range_count, 1u);
	// The list holds kernel addresses, not the loader's own, and covers the whole chunk from the
	// start, however little of it is used.
	EXPECT_EQ(gKernelArgs.kernel_args_ranges[0].start,
		kernel_address_of(first));
	EXPECT_EQ(gKernelArgs.kernel_args_ranges[0].size, kChunkSize);

	uint8_t* second = (uint8_t*)kernel_args_malloc(100, 1);
	// A request uses up its size plus alignment - 1, whether or not padding was needed: 100 + 7 =
	// 107.
	EXPECT_EQ(second, first + 107);
	// The alignment is applied to the start, the padding taken from the
	// chunk.
	uint8_t* third = (uint8_t*)kernel_args_malloc(8, 16);
	// The free space starts at 107 + 100 = 207, and the next multiple of 16 is 208.
	EXPECT_EQ(third, first + 208);
	// The third request used 8 + 15 = 23 bytes, counted from 207 and not from its aligned start.
	EXPECT_EQ(kernel_args_malloc(1, 1), first + 207 + 23);
	EXPECT_EQ(gKernelArgs.kernel_args_range_count, 1u);

	memset(first, 0xaa, 100);
	memset(second, 0xbb, 100);
	EXPECT_EQ(first[99], 0xaa);
}


TEST_F(KernelArgsMemoryTest, LargeRequestGetsItsOwnRegion)
{
	uint8_t* chunk = (uint8_t*)kernel_args_malloc(30000, 1);
	ASSERT_NE(chunk, nullptr);

	// 40000 bytes do not fit the rest of the chunk and are too many for a
	// new one.
	uint8_t* own = (uint8_t*)kernel_args_malloc(40000, 1);
	ASSERT_NE(own, nullptr);
	EXPECT_TRUE(own < chunk || own >= chunk + kChunkSize);
	memset(own, 0x5a, 40000);
	// Recorded with its requested size, whole pages; the two may merge
	// into one entry when their kernel addresses touch.
	EXPECT_EQ(total_address_ranges_size(gKernelArgs.kernel_args_ranges,
		gKernelArgs.kernel_args_range_count), kChunkSize + 40960);
	EXPECT_TRUE(is_address_range_covered(gKernelArgs.kernel_args_ranges,
		gKernelArgs.kernel_args_range_count, kernel_address_of(own), 40000));
	EXPECT_TRUE(is_address_range_covered(gKernelArgs.kernel_args_ranges,
		gKernelArgs.kernel_args_range_count, kernel_address_of(chunk),
		kChunkSize));

	// The chunk stays current.
	EXPECT_EQ(kernel_args_malloc(10, 1), chunk + 30000);
}


// The same 40000 bytes that get their own region while a chunk is in use open a chunk here,
// because there is none yet.
TEST_F(KernelArgsMemoryTest, FirstRequestUpToAChunkOpensOne)
{
	uint8_t* first = (uint8_t*)kernel_args_malloc(40000, 1);
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(gKernelArgs.kernel_args_ranges[0].size, kChunkSize);
	EXPECT_EQ(kernel_args_malloc(10, 1), first + 40000);
	EXPECT_EQ(gKernelArgs.kernel_args_range_count, 1u);
}


TEST_F(KernelArgsMemoryTest, ChunkOverflowOpensANewChunk)
{
	uint8_t* first = (uint8_t*)kernel_args_malloc(60000, 1);
	uint8_t* second = (uint8_t*)kernel_args_malloc(10000, 1);
	ASSERT_NE(first, nullptr);
	ASSERT_NE(second, nullptr);
	EXPECT_TRUE(second < first || second >= first + kChunkSize);
	// The new chunk has replaced the old one. Even a request that would fit the 5536 bytes left
	// there is served from the new chunk.
	EXPECT_EQ(kernel_args_malloc(5, 1), second + 10000);

	// Two 64 KiB chunks, which may lie next to each other in kernel
	// addresses.
	EXPECT_EQ(total_address_ranges_size(gKernelArgs.kernel_args_ranges,
		gKernelArgs.kernel_args_range_count), 2 * kChunkSize);
	EXPECT_TRUE(is_address_range_covered(gKernelArgs.kernel_args_ranges,
		gKernelArgs.kernel_args_range_count, kernel_address_of(second),
		kChunkSize));
}


TEST_F(KernelArgsMemoryTest, HugeFirstRequestLeavesNoChunk)
{
	uint8_t* own = (uint8_t*)kernel_args_malloc(70000, 4);
	ASSERT_NE(own, nullptr);
	// 70000 bytes rounded up to 18 pages. Such a region never serves further requests, so the
	// small one below has to open a chunk.
	EXPECT_EQ(gKernelArgs.kernel_args_ranges[0].size, 73728u);

	uint8_t* small = (uint8_t*)kernel_args_malloc(10, 1);
	ASSERT_NE(small, nullptr);
	EXPECT_TRUE(small < own || small >= own + 70000);
	EXPECT_EQ(kernel_args_malloc(10, 1), small + 10);
}


TEST_F(KernelArgsMemoryTest, FreeGivesBackOnlyTheLatest)
{
	uint8_t* first = (uint8_t*)kernel_args_malloc(64, 1);
	uint8_t* second = (uint8_t*)kernel_args_malloc(64, 1);
	ASSERT_EQ(second, first + 64);

	// Not the most recent: ignored.
	kernel_args_free(first);
	EXPECT_EQ(kernel_args_malloc(16, 1), second + 64);

	uint8_t* latest = (uint8_t*)kernel_args_malloc(32, 1);
	kernel_args_free(latest);
	// After a free nothing is the latest any more: these are ignored.
	kernel_args_free(latest);
	kernel_args_free(nullptr);
	// Getting the same address again shows that the memory was given back, and only once: a second
	// step back would have returned a lower address.
	EXPECT_EQ(kernel_args_malloc(32, 1), latest);
	EXPECT_EQ(kernel_args_malloc(8, 1), latest + 32);
}


TEST_F(KernelArgsMemoryTest, StrdupCopiesIntoKernelArgsMemory)
{
	// Both give a null pointer, so a caller cannot tell an empty string from a missing one or from
	// failed memory.
	EXPECT_EQ(kernel_args_strdup(""), nullptr);
	EXPECT_EQ(kernel_args_strdup(nullptr), nullptr);

	char* copy = kernel_args_strdup("system/kernel_x86_64");
	ASSERT_NE(copy, nullptr);
	EXPECT_STREQ(copy, "system/kernel_x86_64");
	char* next = kernel_args_strdup("x");
	// The copies lie directly behind each other, with only the terminating zero between them.
	EXPECT_EQ(next, copy + strlen("system/kernel_x86_64") + 1);
	EXPECT_EQ(gKernelArgs.kernel_args_range_count, 1u);
}


TEST_F(KernelArgsMemoryTest, SizesNearTheTopFail)
{
	EXPECT_EQ(kernel_args_malloc(~(size_t)0, 8), nullptr);
	// The 7 bytes added for the alignment make this sum wrap to exactly 0, which unchecked would
	// look like a tiny request. One byte less, as below, gives the largest representable size.
	EXPECT_EQ(kernel_args_malloc(~(size_t)0 - 6, 8), nullptr);
	// Representable, but no platform has that much.
	EXPECT_EQ(kernel_args_malloc(~(size_t)0 - 7, 8), nullptr);
	EXPECT_EQ(gKernelArgs.kernel_args_range_count, 0u);
}


TEST_F(KernelArgsMemoryTest, TooManyRangesHalts)
{
	// Twenty separate entries that no new chunk can join.
	for (uint32_t i = 0; i < kMaxKernelArgsRanges; i++) {
		// Entries of one page, 64 KiB apart, do not touch and so cannot merge with each other.
		gKernelArgs.kernel_args_ranges[i].start = 0x1000000 + i * 0x10000;
		gKernelArgs.kernel_args_ranges[i].size = 0x1000;
	}
	gKernelArgs.kernel_args_range_count = kMaxKernelArgsRanges;

	// The call runs in a child process, since it is expected to end the program. The message must
	// appear in its error output.
	EXPECT_DEATH(kernel_args_malloc(16, 1), "kernel_args max range too low!");
}
