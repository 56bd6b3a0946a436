// The kernel space the loader's regions take, and the regions the page
// tables could not map.
#include <gtest/gtest.h>

#include <vector>

#include <support/status.h>

#include "../../../src/system/boot/platform/efi/x86_64/kernel_space.cpp"

namespace {

// The tests feed linked lists of memory regions to kernel_space_end() and check the end of the
// used kernel space or the region it rejects. kBump stands for the next free address of the
// loader's own allocations; a region raises the end only if it reaches above that.
const uint64 kBump = 0xffffffff82000000ULL;

struct Region {
	uint64 virtualAddress;
	uint64 physicalAddress;
	uint64 size;
};


// Links the regions in the given order into a list.
std::vector<memory_region>
region_list(const std::vector<Region>& regions)
{
	// The vector gets its full size at once because the links point into its storage. Growing it
	// later, or copying it, would leave `next` pointing at the old elements.
	std::vector<memory_region> list(regions.size());
	for (size_t i = 0; i < regions.size(); i++) {
		list[i].virtual_address = regions[i].virtualAddress;
		list[i].physical_address = regions[i].physicalAddress;
		list[i].size = regions[i].size;
		list[i].next = i + 1 < regions.size() ? &list[i + 1] : nullptr;
	}
	return list;
}


TEST(KernelSpaceTest, EndIsTheBumpPointerOrAWantedRegionAboveIt)
{
	// In the last case the region ends at 0xffffffff90001001, which is rounded up to the page
	// boundary 0xffffffff90002000. Low memory passes because its virtual and physical addresses
	// are equal.
	struct {
		const char* what;
		std::vector<Region> regions;
		uint64 end;
	} cases[] = {
		{ "no regions", {}, kBump },
		{ "the kernel image below the bump range",
			{ { 0xffffffff80000000ULL, 0x7f000000, 0x300000 } }, kBump },
		{ "regions not converted yet",
			{ { 0, 0x7f000000, 0x10000000 } }, kBump },
		{ "low memory at its own address",
			{ { 0x8000, 0x8000, 0x2000 } }, kBump },
		{ "a wanted region above the bump pointer, ending mid-page",
			{ { 0xffffffff80000000ULL, 0x7f000000, 0x300000 },
			  { 0xffffffff90000000ULL, 0x7e000000, 0x1001 } },
			0xffffffff90002000ULL },
	};
	for (const auto& testCase : cases) {
		std::vector<memory_region> list = region_list(testCase.regions);
		uint64 end = 0;
		const memory_region* bad = nullptr;
		// An empty vector has no first element to point to, so the empty list is passed as null.
		EXPECT_EQ(kernel_space_end(list.empty() ? nullptr : &list[0], kBump,
			&end, &bad), STATUS_OK) << testCase.what;
		EXPECT_EQ(end, testCase.end) << testCase.what;
	}
}


TEST(KernelSpaceTest, RegionsThePageTablesCannotMapAreNamed)
{
	// The wrapping region starts at the last page and is two pages long, so its end overflows to
	// 0x1000 and would look like a low address.
	struct {
		const char* what;
		Region region;
	} cases[] = {
		// A kernel linked into the lower half: the identity map would show
		// other memory there.
		{ "lower half", { 0x200000, 0x7f000000, 0x100000 } },
		{ "below the kernel space", { 0xffffffff7ffff000ULL, 0x7f000000,
			0x1000 } },
		{ "wrapping", { 0xfffffffffffff000ULL, 0x7f000000, 0x2000 } },
	};
	for (const auto& testCase : cases) {
		// A valid region comes first, so `bad` has to name the second element and not just the
		// head of the list.
		std::vector<memory_region> list = region_list({
			{ 0xffffffff80000000ULL, 0x7e000000, 0x1000 }, testCase.region });
		uint64 end = 0;
		const memory_region* bad = nullptr;
		EXPECT_EQ(kernel_space_end(&list[0], kBump, &end, &bad),
			STATUS_BAD_ADDRESS) << testCase.what;
		EXPECT_EQ(bad, &list[1]) << testCase.what;
	}
}

}	// namespace
