// The kernel's memory ranges made from the firmware's final memory map, and
// the highest RAM address that sizes the physical map. The map code is
// compiled into the test inside its own namespace, with a log recorder in
// place of the loader's dprintf.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <boot/kernel_args.h>
#include <boot/memory/heap.h>
#include <boot/settings/boot_settings.h>
#include <boot/stage2.h>
#include <support/status.h>

#include "../../../src/system/boot/platform/efi/protocols/efi_types.h"

namespace efi_memory_map_code {

#include "log_recorder.h"

#include "../../../src/system/boot/platform/efi/memory_map.cpp"

}	// namespace efi_memory_map_code

using efi_memory_map_code::efi_memory_map;
using efi_memory_map_code::memory_map_highest_ram_address;
using efi_memory_map_code::memory_map_to_kernel_ranges;
using efi_memory_map_code::memory_map_count;
using efi_memory_map_code::memory_map_at;

namespace {

const uint64 kMB = 1ULL << 20;
const uint64 kGB = 1ULL << 30;

// Firmware descriptors are often larger than the record; the map code must
// step by the reported size.
const UINTN kDescriptorSize = 48;


class FakeMap {
public:
	FakeMap& Add(UINT32 type, uint64 start, uint64 size, UINT64 attribute = 0)
	{
		size_t offset = fBytes.size();
		fBytes.resize(offset + kDescriptorSize, 0xee);
		EFI_MEMORY_DESCRIPTOR descriptor = {};
		descriptor.Type = type;
		descriptor.PhysicalStart = start;
		descriptor.VirtualStart = 0x1234;
		descriptor.NumberOfPages = size / 4096;
		descriptor.Attribute = attribute;
		memcpy(fBytes.data() + offset, &descriptor, sizeof(descriptor));
		return *this;
	}

	FakeMap& AddPages(UINT32 type, uint64 start, uint64 pages)
	{
		Add(type, start, 0);
		Descriptor(Count() - 1).NumberOfPages = pages;
		return *this;
	}

	efi_memory_map Map()
	{
		efi_memory_map map = {};
		map.descriptors = (EFI_MEMORY_DESCRIPTOR*)fBytes.data();
		map.size = fBytes.size();
		map.descriptorSize = kDescriptorSize;
		map.descriptorVersion = 1;
		return map;
	}

	size_t Count() const { return fBytes.size() / kDescriptorSize; }

	EFI_MEMORY_DESCRIPTOR& Descriptor(size_t index)
	{
		return *(EFI_MEMORY_DESCRIPTOR*)(fBytes.data()
			+ index * kDescriptorSize);
	}

private:
	std::vector<uint8> fBytes;
};


// (start, size) pairs, comparable as a whole.
typedef std::vector<std::pair<uint64, uint64>> RangeList;


RangeList
ranges(const address_range* array, uint32 count)
{
	RangeList result;
	for (uint32 i = 0; i < count; i++) {
		// kernel_args aligns these 64-bit fields to 4 bytes only
		uint64 start = array[i].start;
		uint64 size = array[i].size;
		result.push_back({ start, size });
	}
	return result;
}


RangeList
physical_memory()
{
	return ranges(gKernelArgs.physical_memory,
		gKernelArgs.physical_memory_count);
}


RangeList
physical_allocated()
{
	return ranges(gKernelArgs.physical_allocated,
		gKernelArgs.physical_allocated_count);
}


bool
sorted_and_disjoint(const RangeList& list)
{
	for (size_t i = 1; i < list.size(); i++) {
		if (list[i - 1].first + list[i - 1].second >= list[i].first)
			return false;
	}
	return true;
}


class MemoryMapTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		memset(&gKernelArgs, 0, sizeof(gKernelArgs));
		efi_memory_map_code::sLog.clear();
	}
};


TEST_F(MemoryMapTest, RangesOfATypicalMap)
{
	FakeMap map;
	map.Add(EfiConventionalMemory, 0, 0xa0000)
		.Add(EfiReservedMemoryType, 0xa0000, 0x60000)
		.Add(EfiLoaderData, 0x100000, 0x100000)
		.Add(EfiConventionalMemory, 0x200000, 0x600000)
		.Add(EfiBootServicesCode, 0x800000, 0x200000)
		.Add(EfiACPIReclaimMemory, 0xa00000, 0x10000)
		.Add(EfiBootServicesData, 0xa10000, 0x5f0000)
		.Add(EfiLoaderCode, 0x1000000, 0x100000)
		.Add(EfiRuntimeServicesData, 0x1100000, 0x100000, kEfiMemoryRuntime)
		.Add(EfiLoaderData, 0x1200000, 0x300000)
		.Add(EfiRuntimeServicesCode, 0x1500000, 0x10000, kEfiMemoryRuntime)
		.Add(EfiMemoryMappedIO, 0xffc00000, 0x400000, kEfiMemoryRuntime);
	efi_memory_map efiMap = map.Map();
	memory_map_to_kernel_ranges(efiMap);

	// Below 1 MiB nothing counts; ACPI and runtime memory is cut out.
	EXPECT_EQ(physical_memory(), (RangeList{ { 0x100000, 0x900000 },
		{ 0xa10000, 0x6f0000 }, { 0x1200000, 0x300000 } }));
	EXPECT_EQ(physical_allocated(), (RangeList{ { 0x100000, 0x100000 },
		{ 0x1200000, 0x300000 } }));
	// ACPI and runtime memory was never usable, so it is not ignored.
	EXPECT_EQ(gKernelArgs.ignored_memory_size, 0xa0000u);

	// Runtime descriptors keep their physical address, the flash of the
	// variable store too; others are left.
	EXPECT_EQ(map.Descriptor(8).VirtualStart, 0x1100000u);
	EXPECT_EQ(map.Descriptor(10).VirtualStart, 0x1500000u);
	EXPECT_EQ(map.Descriptor(11).VirtualStart, 0xffc00000u);
	EXPECT_EQ(map.Descriptor(2).VirtualStart, 0x1234u);
	EXPECT_EQ(map.Descriptor(5).VirtualStart, 0x1234u);
}


TEST_F(MemoryMapTest, MemoryBeyond512GBIsIgnored)
{
	FakeMap map;
	map.Add(EfiConventionalMemory, 0x100000, kGB)
		.Add(EfiConventionalMemory, 511 * kGB, 2 * kGB)
		.Add(EfiConventionalMemory, 600 * kGB, kGB)
		// A broken descriptor whose end wraps around.
		.AddPages(EfiConventionalMemory, 700 * kGB, ~(uint64)0 / 4096);
	efi_memory_map efiMap = map.Map();
	memory_map_to_kernel_ranges(efiMap);

	EXPECT_EQ(physical_memory(),
		(RangeList{ { 0x100000, kGB }, { 511 * kGB, kGB } }));
	EXPECT_EQ(gKernelArgs.ignored_memory_size,
		kGB + kGB + (~(uint64)0 - 700 * kGB));
}


// The boot settings ask for the limit while the ranges are still empty; it
// must reach the ranges made from the final map.
TEST_F(MemoryMapTest, MemoryLimitAskedForEarlierCutsTheFinalRanges)
{
	stage2_args args = {};
	ASSERT_EQ(heap_init(&args), STATUS_OK);
	ASSERT_EQ(add_safe_mode_settings("4gb_memory_limit true"), STATUS_OK);
	apply_boot_settings();
	ASSERT_EQ(gKernelArgs.physical_memory_count, 0u);

	// -m 6G on q35: 2 GiB below the PCI hole, 4 GiB above 4 GiB.
	FakeMap map;
	map.Add(EfiConventionalMemory, 0x100000, 2 * kGB - 0x100000)
		.Add(EfiConventionalMemory, 4 * kGB, 4 * kGB);
	efi_memory_map efiMap = map.Map();
	memory_map_to_kernel_ranges(efiMap);

	EXPECT_EQ(physical_memory(),
		(RangeList{ { 0x100000, 2 * kGB - 0x100000 } }));
	EXPECT_EQ(gKernelArgs.ignored_memory_size, 4 * kGB);
}


TEST_F(MemoryMapTest, WithoutTheLimitMemoryAbove4GBStays)
{
	FakeMap map;
	map.Add(EfiConventionalMemory, 0x100000, 2 * kGB - 0x100000)
		.Add(EfiConventionalMemory, 4 * kGB, 4 * kGB);
	efi_memory_map efiMap = map.Map();
	memory_map_to_kernel_ranges(efiMap);

	EXPECT_EQ(physical_memory(), (RangeList{ { 0x100000, 2 * kGB - 0x100000 },
		{ 4 * kGB, 4 * kGB } }));
	EXPECT_EQ(gKernelArgs.ignored_memory_size, 0u);
}


// Loader data scattered between free memory: more separate ranges than
// physical_allocated holds. None of it may be left out.
TEST_F(MemoryMapTest, AllocatedMemoryBeyondTheArrayIsStillKept)
{
	FakeMap map;
	std::vector<address_range> loaderData;
	uint64 address = 0x100000;
	for (int i = 0; i < 45; i++) {
		// Gaps of different sizes, so that the closest ones are merged.
		uint64 gap = 0x1000 * (1 + (i * 7) % 13);
		map.Add(EfiLoaderData, address, 0x2000);
		loaderData.push_back({ address, 0x2000 });
		map.Add(EfiConventionalMemory, address + 0x2000, gap);
		address += 0x2000 + gap;
	}
	efi_memory_map efiMap = map.Map();
	memory_map_to_kernel_ranges(efiMap);

	RangeList allocated = physical_allocated();
	EXPECT_EQ(allocated.size(), (size_t)kMaxPhysicalAllocatedRanges);
	EXPECT_TRUE(sorted_and_disjoint(allocated));
	for (const address_range& range : loaderData) {
		EXPECT_TRUE(is_address_range_covered(gKernelArgs.physical_allocated,
			gKernelArgs.physical_allocated_count, range.start, range.size))
			<< std::hex << range.start;
	}
	// The 13 merges gave up only the smallest gaps: four of one page, four
	// of two, four of three and one of four.
	uint64 total = total_address_ranges_size(gKernelArgs.physical_allocated,
		gKernelArgs.physical_allocated_count);
	EXPECT_EQ(total, 45 * 0x2000u + 28 * 0x1000u);
	// The usable memory is one range and unaffected.
	EXPECT_EQ(physical_memory(),
		(RangeList{ { 0x100000, address - 0x100000 } }));
}


// Usable memory split by reserved holes into more ranges than the array
// holds: the smallest ranges are left out and counted as ignored.
TEST_F(MemoryMapTest, UsableMemoryBeyondTheArrayIsCountedAsIgnored)
{
	FakeMap map;
	uint64 address = 0x100000;
	uint64 usable = 0;
	for (int i = 0; i < 40; i++) {
		// Ranges 0 to 7 are the small ones.
		uint64 size = i < 8 ? 0x1000 * (i + 1) : 0x100000 + i * 0x1000;
		map.Add(EfiConventionalMemory, address, size);
		map.Add(EfiReservedMemoryType, address + size, 0x1000);
		address += size + 0x1000;
		usable += size;
	}
	efi_memory_map efiMap = map.Map();
	memory_map_to_kernel_ranges(efiMap);

	RangeList memory = physical_memory();
	ASSERT_EQ(memory.size(), (size_t)kMaxPhysicalMemoryRanges);
	EXPECT_TRUE(sorted_and_disjoint(memory));
	for (const auto& range : memory)
		EXPECT_GE(range.second, 0x100000u);
	EXPECT_EQ(total_physical_memory() + gKernelArgs.ignored_memory_size,
		usable);
	EXPECT_NE(efi_memory_map_code::sLog.find("ignoring physical memory"),
		std::string::npos);
}


// A reserved hole that splits a range while the array is full: the upper
// part is lost, and counted.
TEST_F(MemoryMapTest, SplitOfAFullArrayCountsTheLostPart)
{
	FakeMap map;
	uint64 address = 0x100000;
	for (int i = 0; i < 32; i++) {
		map.Add(EfiConventionalMemory, address, 0x100000);
		map.Add(EfiMemoryMappedIO, address + 0x100000, 0x1000);
		address += 0x101000;
	}
	uint64 total = 32 * 0x100000;
	// A hole inside the first range.
	map.Add(EfiReservedMemoryType, 0x180000, 0x1000);
	efi_memory_map efiMap = map.Map();
	memory_map_to_kernel_ranges(efiMap);

	EXPECT_EQ(gKernelArgs.physical_memory_count, 32u);
	EXPECT_EQ(total_physical_memory() + gKernelArgs.ignored_memory_size,
		total);
	EXPECT_EQ(gKernelArgs.ignored_memory_size, 0x80000u);
}


TEST_F(MemoryMapTest, OnlyRamDecidesTheHighestAddress)
{
	struct {
		UINT32 type;
		uint64 start;
		uint64 size;
		bool counts;
	} highDescriptors[] = {
		{ EfiMemoryMappedIO, 0x8000000000ULL, 0x4000000000ULL, false },
		{ EfiMemoryMappedIOPortSpace, 0xfc00000000ULL, 0x10000, false },
		{ EfiReservedMemoryType, 0xfd00000000ULL, 0x300000000ULL, false },
		{ EfiPalCode, 0x900000000ULL, 0x1000, false },
		{ EfiConventionalMemory, 0x180000000ULL, 0x40000000, true },
		{ EfiACPIMemoryNVS, 0x1c0000000ULL, 0x1000, true },
		{ EfiRuntimeServicesData, 0x1c0001000ULL, 0x1000, true },
		{ EfiPersistentMemory, 0x200000000ULL, 0x1000, true },
	};
	for (const auto& high : highDescriptors) {
		FakeMap map;
		map.Add(EfiConventionalMemory, 0, 0xa0000)
			.Add(EfiLoaderData, 0x100000, 0x7ff00000)
			.Add(high.type, high.start, high.size);
		efi_memory_map efiMap = map.Map();
		EXPECT_EQ(memory_map_highest_ram_address(efiMap),
			high.counts ? high.start + high.size : 0x80000000u)
			<< "type " << high.type;
	}
}


TEST_F(MemoryMapTest, DescriptorsSmallerThanTheRecordGiveAnEmptyMap)
{
	FakeMap map;
	map.Add(EfiConventionalMemory, 0x100000, 0x100000);
	efi_memory_map efiMap = map.Map();
	EXPECT_EQ(memory_map_count(efiMap), 1u);
	efiMap.descriptorSize = sizeof(EFI_MEMORY_DESCRIPTOR) - 8;
	EXPECT_EQ(memory_map_count(efiMap), 0u);
	EXPECT_EQ(memory_map_highest_ram_address(efiMap), 0u);

	// The second descriptor is found at the reported distance.
	map.Add(EfiLoaderData, 0x300000, 0x1000);
	efiMap = map.Map();
	ASSERT_EQ(memory_map_count(efiMap), 2u);
	EXPECT_EQ(memory_map_at(efiMap, 1)->PhysicalStart, 0x300000u);
}

}	// namespace
