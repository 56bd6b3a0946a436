// Region bookkeeping and the translation between loader and kernel
// addresses, run over the host page backend.
#include <gtest/gtest.h>

#include <boot/memory/heap.h>
#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <boot/stage2.h>
#include <memory_regions.h>
#include <support/status.h>

namespace {

class MemoryRegionsTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// Region records live in the loader heap.
		ASSERT_EQ(heap_init(&fArgs), STATUS_OK);
	}

	// A region without a wanted kernel address.
	uint8* Allocate(size_t size)
	{
		void* address = nullptr;
		EXPECT_EQ(platform_allocate_region(&address, size, kRegionData,
			false), STATUS_OK);
		return (uint8*)address;
	}

	uint64 ToKernel(const void* address, status_t expected = STATUS_OK)
	{
		uint64 result = 0;
		EXPECT_EQ(platform_bootloader_address_to_kernel_address(
			(void*)address, &result), expected);
		return result;
	}

	uint32 RegionCount()
	{
		uint32 count = 0;
		for (memory_region* region = allocated_regions; region != nullptr;
				region = region->next)
			count++;
		return count;
	}

	stage2_args fArgs = {};
};


TEST_F(MemoryRegionsTest, AllocatedRegionIsPageAlignedAndRecorded)
{
	uint8* address = Allocate(10000);
	ASSERT_NE(address, nullptr);
	EXPECT_EQ((addr_t)address % kPageSize, 0u);
	// The whole rounded-up page range is usable.
	address[0] = 1;
	address[3 * kPageSize - 1] = 2;

	ASSERT_EQ(RegionCount(), 1u);
	EXPECT_EQ(allocated_regions->physical_address, (uint64)(addr_t)address);
	EXPECT_EQ(allocated_regions->size, 10000u);
		// as requested, not rounded
	EXPECT_EQ(allocated_regions->virtual_address, 0u);
}


TEST_F(MemoryRegionsTest, FirstConversionAssignsBumpAddressOnce)
{
	uint8* address = Allocate(3 * kPageSize + 1);
	EXPECT_EQ(get_current_virtual_address(), kFirstKernelRegionAddress);

	uint64 first = ToKernel(address + 100);
	EXPECT_EQ(first, kFirstKernelRegionAddress + 100);
	EXPECT_EQ(get_current_virtual_address(),
		kFirstKernelRegionAddress + 4 * kPageSize);

	// The same region again, other offsets: same mapping, no movement.
	EXPECT_EQ(ToKernel(address + 100), first);
	EXPECT_EQ(ToKernel(address), kFirstKernelRegionAddress);
	EXPECT_EQ(get_current_virtual_address(),
		kFirstKernelRegionAddress + 4 * kPageSize);
}


TEST_F(MemoryRegionsTest, BumpPointerMovesInWholePages)
{
	const struct {
		size_t size;
		uint64 advance;
	} kCases[] = {
		{ 1, kPageSize },
		{ kPageSize, kPageSize },
		{ kPageSize + 1, 2 * kPageSize },
		{ 65536, 65536 },
	};

	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testCase.size);
		uint8* address = Allocate(testCase.size);
		uint64 before = get_current_virtual_address();
		EXPECT_EQ(ToKernel(address), before);
		EXPECT_EQ(get_current_virtual_address(), before + testCase.advance);
	}
}


TEST_F(MemoryRegionsTest, BumpAddressesStopAtTheTopOfTheAddressSpace)
{
	// The bytes from the first bump address up to 2^64; the host maps
	// them lazily, nothing is touched.
	const uint64 room = ~kFirstKernelRegionAddress + 1;
	uint8* whole = Allocate(room);
	ToKernel(whole, STATUS_ERROR);
	EXPECT_EQ(get_current_virtual_address(), kFirstKernelRegionAddress);

	uint8* most = Allocate(room - kPageSize);
	EXPECT_EQ(ToKernel(most), kFirstKernelRegionAddress);
	EXPECT_EQ(get_current_virtual_address(), ~(uint64)0 - kPageSize + 1);
	uint8* page = Allocate(1);
	ToKernel(page, STATUS_ERROR);
	EXPECT_EQ(get_current_virtual_address(), ~(uint64)0 - kPageSize + 1);
}


TEST_F(MemoryRegionsTest, RegionBoundsOfConversions)
{
	const size_t kSize = 5000;
	uint8* address = Allocate(kSize);
	uint64 base = ToKernel(address);

	EXPECT_EQ(ToKernel(address + kSize - 1), base + kSize - 1);
	// Past the requested size, even inside the last page.
	ToKernel(address + kSize, STATUS_ERROR);
	ToKernel(address - 1, STATUS_ERROR);

	void* back = nullptr;
	EXPECT_EQ(platform_kernel_address_to_bootloader_address(base + kSize - 1,
		&back), STATUS_OK);
	EXPECT_EQ(back, address + kSize - 1);
	EXPECT_EQ(platform_kernel_address_to_bootloader_address(base + kSize,
		&back), STATUS_ERROR);
	EXPECT_EQ(platform_kernel_address_to_bootloader_address(base - 1, &back),
		STATUS_ERROR);
}


TEST_F(MemoryRegionsTest, WantedKernelAddressIsKeptExactly)
{
	const uint64 kWanted = 0xffffffff80000000ULL;
	void* address = (void*)(addr_t)kWanted;
	ASSERT_EQ(platform_allocate_region(&address, 3 * kPageSize, kRegionImage,
		false), STATUS_OK);
	ASSERT_NE((addr_t)address, (addr_t)kWanted);

	EXPECT_EQ(ToKernel((uint8*)address + 0x1234), kWanted + 0x1234);
	EXPECT_EQ(get_current_virtual_address(), kFirstKernelRegionAddress);

	void* back = nullptr;
	EXPECT_EQ(platform_kernel_address_to_bootloader_address(kWanted + 0x1234,
		&back), STATUS_OK);
	EXPECT_EQ(back, (uint8*)address + 0x1234);
}


// Two regions in one kernel page would alias: the page can show only one.
// A wanted range that is taken gets the next free bump address instead.
TEST_F(MemoryRegionsTest, WantedAddressesSharingAKernelPageGetAnotherOne)
{
	const uint64 kWanted = 0xffffffff80000000ULL;
	void* first = (void*)(addr_t)kWanted;
	ASSERT_EQ(platform_allocate_region(&first, 3 * kPageSize, kRegionImage,
		false), STATUS_OK);

	static const struct {
		uint64 address;
		uint64 size;
		bool free;
	} kCases[] = {
		{ kWanted, kPageSize, false },
		{ kWanted + 2 * kPageSize, kPageSize, false },
		{ kWanted - kPageSize, kPageSize + 1, false },
		{ kWanted + 3 * kPageSize - 1, 1, false },
		{ kWanted - 8 * kPageSize, 16 * kPageSize, false },
		// a partial page before the range, reaching into its first page
		{ kWanted - 100, 200, false },
		// wrapping past the top of the address space
		{ ~(uint64)0 - 100, kPageSize, false },
		{ kWanted + 3 * kPageSize, kPageSize, true },
		{ kWanted - kPageSize, kPageSize, true },
	};
	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testing::Message() << std::hex << testCase.address
			<< " + " << testCase.size);
		void* address = (void*)(addr_t)testCase.address;
		ASSERT_EQ(platform_allocate_region(&address, testCase.size,
			kRegionImage, false), STATUS_OK);
		uint64 bump = get_current_virtual_address();
		uint64 kernel = ToKernel(address);
		if (testCase.free)
			EXPECT_EQ(kernel, testCase.address);
		else
			EXPECT_EQ(kernel, bump);

		// Either way its pages lead back to it alone.
		void* back = nullptr;
		EXPECT_EQ(platform_kernel_address_to_bootloader_address(kernel,
			&back), STATUS_OK);
		EXPECT_EQ(back, address);
		platform_free_region(address, testCase.size);
	}

	// The first region still converts both ways.
	void* back = nullptr;
	EXPECT_EQ(platform_kernel_address_to_bootloader_address(kWanted + 5,
		&back), STATUS_OK);
	EXPECT_EQ(back, (uint8*)first + 5);
	EXPECT_EQ(ToKernel((uint8*)first + 5), kWanted + 5);
}


TEST_F(MemoryRegionsTest, BumpAddressesAreNeverWantedAgain)
{
	uint8* bumped = Allocate(2 * kPageSize);
	EXPECT_EQ(ToKernel(bumped), kFirstKernelRegionAddress);

	void* address = (void*)(addr_t)(kFirstKernelRegionAddress + kPageSize);
	ASSERT_EQ(platform_allocate_region(&address, kPageSize, kRegionImage,
		false), STATUS_OK);
	EXPECT_EQ(ToKernel(address), kFirstKernelRegionAddress + 2 * kPageSize);

	void* back = nullptr;
	EXPECT_EQ(platform_kernel_address_to_bootloader_address(
		kFirstKernelRegionAddress + kPageSize, &back), STATUS_OK);
	EXPECT_EQ(back, bumped + kPageSize);
}


TEST_F(MemoryRegionsTest, BumpAddressesSkipWantedRanges)
{
	// A wanted page one page above the bump pointer, and another right
	// behind it.
	const uint64 kWanted = kFirstKernelRegionAddress + kPageSize;
	void* wanted = (void*)(addr_t)kWanted;
	ASSERT_EQ(platform_allocate_region(&wanted, kPageSize, kRegionImage,
		false), STATUS_OK);
	void* behind = (void*)(addr_t)(kWanted + 2 * kPageSize);
	ASSERT_EQ(platform_allocate_region(&behind, kPageSize, kRegionImage,
		false), STATUS_OK);

	// One page fits below the wanted one; three pages fit only past both.
	uint8* small = Allocate(kPageSize);
	EXPECT_EQ(ToKernel(small), kFirstKernelRegionAddress);
	uint8* large = Allocate(3 * kPageSize);
	EXPECT_EQ(ToKernel(large), kWanted + 3 * kPageSize);
	EXPECT_EQ(get_current_virtual_address(), kWanted + 6 * kPageSize);

	// Every kernel page leads back to exactly one region.
	struct {
		uint64 kernel;
		void* loader;
	} const kPages[] = {
		{ kFirstKernelRegionAddress, small },
		{ kWanted, wanted },
		{ kWanted + 2 * kPageSize, behind },
		{ kWanted + 3 * kPageSize, large },
		{ kWanted + 5 * kPageSize, large + 2 * kPageSize },
	};
	for (const auto& page : kPages) {
		void* back = nullptr;
		EXPECT_EQ(platform_kernel_address_to_bootloader_address(page.kernel,
			&back), STATUS_OK);
		EXPECT_EQ(back, page.loader);
	}
	void* back = nullptr;
	EXPECT_EQ(platform_kernel_address_to_bootloader_address(
		kWanted + kPageSize, &back), STATUS_ERROR);
}


TEST_F(MemoryRegionsTest, RegionWithoutKernelAddressIsNeverFoundByKernelSide)
{
	uint8* address = Allocate(kPageSize);
	void* back = nullptr;
	// Nothing has a kernel address yet: not even the next bump address.
	EXPECT_EQ(platform_kernel_address_to_bootloader_address(
		kFirstKernelRegionAddress, &back), STATUS_ERROR);
	// Address 0 is "unassigned", never a match.
	EXPECT_EQ(platform_kernel_address_to_bootloader_address(0, &back),
		STATUS_ERROR);

	uint64 kernel = ToKernel(address);
	EXPECT_EQ(platform_kernel_address_to_bootloader_address(kernel, &back),
		STATUS_OK);
	EXPECT_EQ(back, address);
}


TEST_F(MemoryRegionsTest, ConversionsAreInversesAcrossRegions)
{
	uint8* regions[4];
	for (int i = 0; i < 4; i++)
		regions[i] = Allocate((i + 1) * 3000);
	// Convert in a different order than allocated.
	const int kOrder[] = { 2, 0, 3, 1 };
	for (int index : kOrder) {
		size_t size = (index + 1) * 3000;
		for (size_t offset : { (size_t)0, size / 2, size - 1 }) {
			uint64 kernel = ToKernel(regions[index] + offset);
			void* back = nullptr;
			ASSERT_EQ(platform_kernel_address_to_bootloader_address(kernel,
				&back), STATUS_OK);
			EXPECT_EQ(back, regions[index] + offset);
		}
	}
}


TEST_F(MemoryRegionsTest, FreeingRemovesTheRegion)
{
	uint8* keep = Allocate(kPageSize);
	uint8* address = Allocate(2 * kPageSize);
	ASSERT_EQ(RegionCount(), 2u);

	EXPECT_EQ(platform_free_region(address, 2 * kPageSize), STATUS_OK);
	EXPECT_EQ(RegionCount(), 1u);
	EXPECT_EQ(allocated_regions->physical_address, (uint64)(addr_t)keep);
	ToKernel(keep);
}


TEST_F(MemoryRegionsTest, FreeingWithOtherSizePanics)
{
	uint8* address = Allocate(2 * kPageSize);
	EXPECT_DEATH(platform_free_region(address, 2 * kPageSize - 1),
		"platform_free_region: Unknown region to free\\?\\?");
	EXPECT_DEATH(platform_free_region(address + kPageSize, kPageSize),
		"Unknown region to free");
}


TEST_F(MemoryRegionsTest, FailedAllocationsRecordNothing)
{
	void* address = nullptr;
	// The size cannot be rounded up to pages.
	EXPECT_EQ(platform_allocate_region(&address, ~(size_t)0, kRegionData,
		false), STATUS_NO_MEMORY);
	// The host backend cannot place memory at a given address.
	address = (void*)(addr_t)0x100000;
	EXPECT_EQ(platform_allocate_region(&address, kPageSize, kRegionData,
		true), STATUS_NO_MEMORY);
	EXPECT_EQ(address, (void*)(addr_t)0x100000);
	EXPECT_EQ(RegionCount(), 0u);
}


TEST_F(MemoryRegionsTest, MappedDeviceRangeGetsKernelAddressOnConversion)
{
	const addr_t kLocalApic = 0xfee00000;
	EXPECT_EQ(mmu_map_physical_memory(kLocalApic, kPageSize, 0), kLocalApic);
	ASSERT_EQ(gKernelArgs.physical_allocated_count, 1u);
	EXPECT_EQ(gKernelArgs.physical_allocated[0].start, kLocalApic);
	EXPECT_EQ(gKernelArgs.physical_allocated[0].size, kPageSize);

	uint64 before = get_current_virtual_address();
	EXPECT_EQ(ToKernel((void*)kLocalApic), before);
	EXPECT_EQ(get_current_virtual_address(), before + kPageSize);
	EXPECT_EQ(gKernelArgs.physical_allocated_count, 0u);
	EXPECT_EQ(gKernelArgs.physical_allocated[0].start, 0u);
	EXPECT_EQ(gKernelArgs.physical_allocated[0].size, 0u);
	EXPECT_EQ(RegionCount(), 1u);

	// Adopted once: a second conversion finds the same region.
	EXPECT_EQ(ToKernel((void*)(kLocalApic + 0x20)), before + 0x20);
	EXPECT_EQ(RegionCount(), 1u);
}


TEST_F(MemoryRegionsTest, MappedRangeCoversWholePagesAroundIt)
{
	const struct {
		addr_t address;
		size_t size;
		uint64 start;
		uint64 length;
	} kCases[] = {
		// ends exactly at the page end
		{ 0xfed00f10, 0xf0, 0xfed00000, kPageSize },
		// one byte into the next page
		{ 0xfec00f10, 0xf1, 0xfec00000, 2 * kPageSize },
		{ 0xfeb00ff0, 0x20, 0xfeb00000, 2 * kPageSize },
		{ 0xfea00000, 1, 0xfea00000, kPageSize },
	};

	uint32 index = 0;
	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testCase.address);
		EXPECT_EQ(mmu_map_physical_memory(testCase.address, testCase.size, 0),
			testCase.address);
		ASSERT_EQ(gKernelArgs.physical_allocated_count, index + 1);
		EXPECT_EQ(gKernelArgs.physical_allocated[index].start, testCase.start);
		EXPECT_EQ(gKernelArgs.physical_allocated[index].size, testCase.length);
		index++;
	}
}


TEST_F(MemoryRegionsTest, MappingFailsWhenRangeArrayIsFull)
{
	// Separate pages, so that none of them merges with another.
	for (uint32 i = 0; i < kMaxPhysicalAllocatedRanges; i++) {
		addr_t address = 0x10000000 + (addr_t)i * 2 * kPageSize;
		ASSERT_EQ(mmu_map_physical_memory(address, kPageSize, 0), address);
	}
	// The failure value is null, not an address in kernel space.
	EXPECT_EQ(mmu_map_physical_memory(0x20000000, kPageSize, 0),
		kMapPhysicalMemoryFailed);
	EXPECT_EQ(kMapPhysicalMemoryFailed, 0u);
	EXPECT_EQ(gKernelArgs.physical_allocated_count,
		kMaxPhysicalAllocatedRanges);

	// One conversion adopts all of them in array order, each record put at
	// the head: the last entry ends up first in the list.
	uint64 kernel = ToKernel((void*)(addr_t)0x10000000);
	EXPECT_EQ(kernel, kFirstKernelRegionAddress);
	EXPECT_EQ(gKernelArgs.physical_allocated_count, 0u);
	EXPECT_EQ(RegionCount(), kMaxPhysicalAllocatedRanges);
	EXPECT_EQ(allocated_regions->physical_address,
		0x10000000 + (uint64)(kMaxPhysicalAllocatedRanges - 1) * 2 * kPageSize);
}

}	// namespace
