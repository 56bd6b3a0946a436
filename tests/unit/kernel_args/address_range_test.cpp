// The address-range arrays: insert with merging, remove with splitting,
// sorting, free-range search, coverage, and the 4 GiB limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <boot/kernel_args.h>
#include <host_platform.h>
#include <support/status.h>

namespace {

// Runs the address-range functions on small arrays and on the global kernel arguments, and
// compares the outcome with lists written as [start, end) pairs. The functions themselves store
// start and size, so the array helper converts on the way in and out. Most tests are tables of
// cases, each with its own array, so no case depends on the one before. Comparisons include the
// order of entries, because insert and remove do not sort. The tests of the global arrays depend
// on the state of gKernelArgs instead.
struct Range {
	uint64_t start;
	uint64_t end;

	bool operator==(const Range& other) const
		{ return start == other.start && end == other.end; }
};


std::ostream&
operator<<(std::ostream& stream, const Range& range)
{
	return stream << std::hex << "[0x" << range.start << ", 0x" << range.end
		<< ")" << std::dec;
}


// An array with room for `capacity` entries, filled from a list of
// [start, end) pairs.
struct RangeArray {
	// The initial list must not be longer than the number of slots, as entries are written without
	// a bounds check.
	explicit RangeArray(std::vector<Range> initial, uint32_t slots = 8)
		:
		entries(slots),
		count(0),
		capacity(slots)
	{
		for (const Range& range : initial) {
			entries[count].start = range.start;
			entries[count].size = range.end - range.start;
			count++;
		}
	}

	// Only the first count entries are valid; the slots behind them may hold leftovers.
	std::vector<Range> Ranges() const
	{
		std::vector<Range> result;
		for (uint32_t i = 0; i < count; i++) {
			result.push_back({entries[i].start,
				entries[i].start + entries[i].size});
		}
		return result;
	}

	status_t Insert(uint64_t start, uint64_t size)
	{
		return insert_address_range(entries.data(), &count, capacity, start,
			size);
	}

	status_t Remove(uint64_t start, uint64_t size)
	{
		return remove_address_range(entries.data(), &count, capacity, start,
			size);
	}

	// Keeps its full size throughout. The functions under test work in place through a raw pointer
	// and report the number of used entries through count.
	std::vector<address_range> entries;
	uint32_t count;
	uint32_t capacity;
};


struct RangeCase {
	const char* what;
	std::vector<Range> before;
	uint32_t capacity;
	uint64_t start;
	uint64_t size;
	status_t status;
	// Compared on failure as well, which pins down what a refused call leaves behind.
	std::vector<Range> after;
};

}	// namespace


// An inserted area is widened to whole pages at both ends: 0x1800 with size 0x1000 ends at 0x2800,
// so it becomes 0x1000 to 0x3000. Rounding the size alone would lose the tail. It then merges with
// every entry it overlaps or touches. In the case that keeps the order, 0x2000 to 0x5000 joins
// three entries into the slot of the first, and the unrelated one moves up behind it. A full array
// matters only when nothing merges, and a refused insert changes nothing.
TEST(AddressRangeTest, Insert)
{
	const RangeCase cases[] = {
		{"touching range merges", {{0x3000, 0x4000}}, 8, 0x1000, 0x2000,
			STATUS_OK, {{0x1000, 0x4000}}},
		{"touching at the end", {{0x1000, 0x2000}}, 8, 0x2000, 0x1000,
			STATUS_OK, {{0x1000, 0x3000}}},
		{"bridge joins two", {{0x1000, 0x2000}, {0x5000, 0x6000}}, 8,
			0x2000, 0x3000, STATUS_OK, {{0x1000, 0x6000}}},
		{"covered changes nothing", {{0x1000, 0x5000}}, 8, 0x2000, 0x1000,
			STATUS_OK, {{0x1000, 0x5000}}},
		{"separate is appended", {{0x5000, 0x6000}}, 8, 0x1000, 0x1000,
			STATUS_OK, {{0x5000, 0x6000}, {0x1000, 0x2000}}},
		{"full array still merges", {{0x1000, 0x2000}, {0x5000, 0x6000}}, 2,
			0x2000, 0x1000, STATUS_OK, {{0x1000, 0x3000}, {0x5000, 0x6000}}},
		{"full array refuses a separate range",
			{{0x1000, 0x2000}, {0x5000, 0x6000}}, 2, 0x9000, 0x1000,
			STATUS_ENTRY_NOT_FOUND, {{0x1000, 0x2000}, {0x5000, 0x6000}}},
		{"merge keeps the order of the rest",
			{{0x1000, 0x2000}, {0x3000, 0x4000}, {0x8000, 0x9000},
				{0x5000, 0x6000}}, 8,
			0x2000, 0x3000, STATUS_OK, {{0x1000, 0x6000}, {0x8000, 0x9000}}},
		{"later entry grows downwards",
			{{0x8000, 0x9000}, {0x4000, 0x5000}}, 8, 0x2000, 0x2000,
			STATUS_OK, {{0x8000, 0x9000}, {0x2000, 0x5000}}},
		{"size is raised to pages", {}, 8, 0x1000, 1, STATUS_OK,
			{{0x1000, 0x2000}}},
		{"unaligned start keeps the whole tail", {}, 8, 0x1800, 0x1000,
			STATUS_OK, {{0x1000, 0x3000}}},
		{"unaligned start merging", {{0x1000, 0x2000}}, 8, 0x1800, 0x2000,
			STATUS_OK, {{0x1000, 0x4000}}},
		{"wrapping end is refused", {{0x1000, 0x2000}}, 8,
			0xfffffffffffff800ULL, 0x1000, STATUS_BAD_VALUE,
			{{0x1000, 0x2000}}},
	};
	for (const RangeCase& c : cases) {
		RangeArray array(c.before, c.capacity);
		EXPECT_EQ(array.Insert(c.start, c.size), c.status) << c.what;
		EXPECT_EQ(array.Ranges(), c.after) << c.what;
	}
}


// The removed area is widened to pages too: 0x1800 to 0x2800 takes out 0x1000 to 0x3000. A hole
// inside an entry needs one more slot, since the lower part stays in place and the upper part goes
// to the end of the array. Without a free slot the call fails, yet the array has changed: of
// 0x1000 to 0x5000 only 0x1000 to 0x2000 remains, so a caller cannot treat that failure as a call
// without effect.
TEST(AddressRangeTest, Remove)
{
	const RangeCase cases[] = {
		{"hole splits and appends the upper part", {{0x1000, 0x5000}}, 8,
			0x2000, 0x1000, STATUS_OK, {{0x1000, 0x2000}, {0x3000, 0x5000}}},
		{"front", {{0x1000, 0x5000}}, 8, 0x1000, 0x1000, STATUS_OK,
			{{0x2000, 0x5000}}},
		{"tail", {{0x1000, 0x5000}}, 8, 0x4000, 0x3000, STATUS_OK,
			{{0x1000, 0x4000}}},
		{"whole entries go, the rest moves down",
			{{0x1000, 0x2000}, {0x3000, 0x4000}, {0x8000, 0x9000}}, 8,
			0x0, 0x5000, STATUS_OK, {{0x8000, 0x9000}}},
		{"across several", {{0x1000, 0x3000}, {0x4000, 0x6000}}, 8, 0x2000,
			0x3000, STATUS_OK, {{0x1000, 0x2000}, {0x5000, 0x6000}}},
		{"unaligned area is widened to pages", {{0x0, 0x10000}}, 8, 0x1800,
			0x1000, STATUS_OK, {{0x0, 0x1000}, {0x3000, 0x10000}}},
		{"nothing to remove", {{0x1000, 0x2000}}, 8, 0x5000, 0x1000,
			STATUS_OK, {{0x1000, 0x2000}}},
		{"split in a full array keeps the lower part",
			{{0x1000, 0x5000}}, 1, 0x2000, 0x1000, STATUS_ENTRY_NOT_FOUND,
			{{0x1000, 0x2000}}},
	};
	for (const RangeCase& c : cases) {
		RangeArray array(c.before, c.capacity);
		EXPECT_EQ(array.Remove(c.start, c.size), c.status) << c.what;
		EXPECT_EQ(array.Ranges(), c.after) << c.what;
	}
}


TEST(AddressRangeTest, SortOrdersByStart)
{
	std::mt19937 random(99);
	// Covers the empty and the single-entry array, where there is nothing to swap, as well as
	// larger ones in which equal starts can occur.
	for (uint32_t count : {0u, 1u, 2u, 7u, 32u}) {
		std::vector<address_range> ranges(count);
		for (address_range& range : ranges) {
			range.start = (random() % 1000) * 0x1000;
			range.size = 0x1000;
		}
		std::vector<uint64_t> expected;
		for (const address_range& range : ranges)
			expected.push_back(range.start);
		std::sort(expected.begin(), expected.end());

		sort_address_ranges(ranges.data(), count);
		std::vector<uint64_t> starts;
		for (const address_range& range : ranges)
			starts.push_back(range.start);
		EXPECT_EQ(starts, expected) << count;
	}
}


// The search begins at the base and moves to the end of any range in the way. For base 0 and size
// 0x1001 it collides with the first range, tries 0x3000, needs up to 0x4001 and collides again,
// and so ends at 0x5000. A gap of exactly the right size is used, as with 0x3000 for one page.
TEST(AddressRangeTest, GetFreeAddressRange)
{
	RangeArray array({{0x1000, 0x3000}, {0x4000, 0x5000}});
	struct { uint64_t base; uint64_t size; bool found; uint64_t result; }
		cases[] = {
		{0x0, 0x1000, true, 0x0},
		{0x0, 0x1001, true, 0x5000},
		{0x1000, 0x1000, true, 0x3000},
		{0x2000, 0x2000, true, 0x5000},
		{0x6000, 0x1000, true, 0x6000},
		{~0ULL - 10, 100, false, 0},
	};
	for (const auto& c : cases) {
		uint64_t result = 0;
		EXPECT_EQ(get_free_address_range(array.entries.data(), array.count,
			c.base, c.size, &result), c.found) << std::hex << c.base;
		// Address 0 is a valid result, so only the return value tells whether a range was found.
		if (c.found) {
			EXPECT_EQ(result, c.result) << std::hex << c.base;
		}
	}

	// Moving past a range near the top must not wrap around.
	RangeArray top({{0xffffffffffffe000ULL, 0xfffffffffffff000ULL}});
	uint64_t result;
	// The area would end at 0xfffffffffffff000 and hits the range, and from that range's end
	// another 0x2000 bytes would pass the top of the address space.
	EXPECT_FALSE(get_free_address_range(top.entries.data(), top.count,
		0xffffffffffffd000ULL, 0x2000, &result));
}


// Coverage may be pieced together from several entries: 0x2800 to 0x3800 needs the second entry
// and then the first. The check is exact to the byte, so one byte at 0x3fff is covered while two
// are not.
TEST(AddressRangeTest, IsAddressRangeCovered)
{
	// Out of order on purpose: the search starts over after each piece.
	RangeArray array({{0x3000, 0x4000}, {0x1000, 0x3000}, {0x6000, 0x7000}});
	struct { uint64_t base; uint64_t size; bool covered; } cases[] = {
		{0x1000, 0x1000, true},
		{0x1000, 0x3000, true},
		{0x2800, 0x1000, true},
		{0x2000, 0x3000, false},
		{0x5000, 0x1000, false},
		{0x6000, 0x1000, true},
		{0x3fff, 0x1, true},
		{0x3fff, 0x2, false},
	};
	for (const auto& c : cases) {
		EXPECT_EQ(is_address_range_covered(array.entries.data(), array.count,
			c.base, c.size), c.covered) << std::hex << c.base << " " << c.size;
	}
}


// The expected counts hold only if nothing was inserted into these global arrays earlier in the
// same process.
TEST(AddressRangeTest, TotalsAndGlobalWrappers)
{
	RangeArray array({{0x1000, 0x3000}, {0x10000, 0x18000}});
	EXPECT_EQ(total_address_ranges_size(array.entries.data(), array.count),
		0xa000u);

	EXPECT_EQ(insert_physical_memory_range(0x100000, 0x100000), STATUS_OK);
	EXPECT_EQ(insert_physical_memory_range(0x0, 0xa0000), STATUS_OK);
	EXPECT_EQ(remove_physical_memory_range(0x0, 0x1000), STATUS_OK);
	EXPECT_EQ(gKernelArgs.physical_memory_count, 2u);
	// The second range loses its first page: 0xa0000 - 0x1000 = 0x9f000.
	EXPECT_EQ(total_physical_memory(), 0x100000u + 0x9f000u);

	EXPECT_EQ(insert_physical_allocated_range(0x200000, 0x1000), STATUS_OK);
	EXPECT_EQ(gKernelArgs.physical_allocated_count, 1u);
	EXPECT_EQ(insert_virtual_allocated_range(0xffffffff80000000ULL, 0x5000),
		STATUS_OK);
	EXPECT_EQ(gKernelArgs.virtual_allocated_count, 1u);
	// This array is only 4-byte aligned: read the value, bind no reference.
	uint64_t virtualSize = gKernelArgs.virtual_allocated[0].size;
	EXPECT_EQ(virtualSize, 0x5000u);

	// The capacity of the global arrays is 32.
	for (uint64_t i = 0; i < 31; i++) {
		// One-page ranges at a distance of two pages never touch, so each takes its own entry.
		// Together with the one inserted above they fill all 32.
		ASSERT_EQ(insert_physical_allocated_range(0x1000000 + i * 0x2000,
			0x1000), STATUS_OK);
	}
	EXPECT_EQ(insert_physical_allocated_range(0x9000000, 0x1000),
		STATUS_ENTRY_NOT_FOUND);
}


TEST(AddressRangeTest, IgnoreMemoryBeyond4GB)
{
	// The ignored size adds up whole ranges and cut-off tails. In the third case 4 GiB are dropped
	// and 2 GiB cut from the last entry, and the log lists both in array order. A range ending
	// exactly at 4 GiB is left alone.
	struct {
		std::vector<Range> memory;
		std::vector<Range> after;
		uint64_t ignored;
		const char* log;
	} cases[] = {
		{{{0x100000000ULL, 0x140000000ULL}, {0x0, 0xa0000},
				{0x100000, 0xbff00000}},
			{{0x0, 0xa0000}, {0x100000, 0xbff00000}}, 0x40000000,
			"ignore_physical_memory_ranges_beyond_4gb(): ignoring range: "
				"0x100000000 - 0x140000000\n"},
		{{{0x0, 0xa0000}, {0xc0000000, 0x140000000ULL}},
			{{0x0, 0xa0000}, {0xc0000000, 0x100000000ULL}}, 0x40000000,
			"ignore_physical_memory_ranges_beyond_4gb(): ignoring range: "
				"0x100000000 - 0x140000000\n"},
		{{{0x0, 0xa0000}, {0x200000000ULL, 0x300000000ULL},
				{0x80000000, 0x180000000ULL}},
			{{0x0, 0xa0000}, {0x80000000, 0x100000000ULL}},
			0x100000000ULL + 0x80000000,
			"ignore_physical_memory_ranges_beyond_4gb(): ignoring range: "
				"0x200000000 - 0x300000000\n"
			"ignore_physical_memory_ranges_beyond_4gb(): ignoring range: "
				"0x100000000 - 0x180000000\n"},
		{{{0x0, 0x100000000ULL}}, {{0x0, 0x100000000ULL}}, 0, ""},
	};
	for (const auto& c : cases) {
		gKernelArgs.physical_memory_count = 0;
		gKernelArgs.ignored_memory_size = 0;
		for (const Range& range : c.memory) {
			uint32_t& count = gKernelArgs.physical_memory_count;
			// Written directly rather than inserted, so the entries stay exactly as listed,
			// unsorted and unmerged.
			gKernelArgs.physical_memory[count].start = range.start;
			gKernelArgs.physical_memory[count].size = range.end - range.start;
			count++;
		}
		host_platform_clear_output();

		ignore_physical_memory_ranges_beyond_4gb();

		std::vector<Range> after;
		for (uint32_t i = 0; i < gKernelArgs.physical_memory_count; i++) {
			const address_range& range = gKernelArgs.physical_memory[i];
			after.push_back({range.start, range.start + range.size});
		}
		EXPECT_EQ(after, c.after);
		EXPECT_EQ(gKernelArgs.ignored_memory_size, c.ignored);
		EXPECT_EQ(std::string(host_platform_log_text(nullptr)), c.log);
	}
}
