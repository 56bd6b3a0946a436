// The kernel's page tables, built into host memory and walked the way the
// processor walks them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include <support/status.h>

#include "../../../src/system/boot/platform/efi/x86_64/page_tables.cpp"

namespace {

const uint64 kGB = 1ULL << 30;
const uint64 kMB = 1ULL << 20;
const uint64 kPresent = 0x1;
const uint64 kLargePage = 0x80;

// Table pages handed out at made-up physical addresses, so that the walk
// must go through the entries and cannot follow host pointers by accident.
class TablePool {
public:
	~TablePool()
	{
		for (auto& entry : fTables)
			free(entry.second);
	}

	static status_t Allocate(void* cookie, uint64* _physical, uint64** _table)
	{
		TablePool* pool = (TablePool*)cookie;
		if (pool->fTables.size() >= pool->fLimit)
			return STATUS_NO_MEMORY;
		// Exactly one page: a write past its end is caught by the sanitizer.
		uint64* table = (uint64*)aligned_alloc(4096, 4096);
		memset(table, 0, 4096);
		uint64 physical = 0x7000000000ULL + pool->fTables.size() * 4096;
		pool->fTables[physical] = table;
		*_physical = physical;
		*_table = table;
		return STATUS_OK;
	}

	static bool KernelPage(void* cookie, uint64 virtualAddress,
		uint64* _physical)
	{
		TablePool* pool = (TablePool*)cookie;
		auto found = pool->fKernelPages.find(virtualAddress);
		if (found == pool->fKernelPages.end())
			return false;
		*_physical = found->second;
		return true;
	}

	page_table_source Source()
	{
		return { Allocate, KernelPage, this };
	}

	uint64* Table(uint64 entry)
	{
		auto found = fTables.find(entry & kPageEntryAddressMask);
		return found == fTables.end() ? nullptr : found->second;
	}

	size_t TableCount() const { return fTables.size(); }

	std::map<uint64, uint64*> fTables;
	std::map<uint64, uint64> fKernelPages;
	size_t fLimit = ~(size_t)0;
};


struct Translation {
	bool present = false;
	uint64 physical = 0;
	uint64 leafFlags = 0;
	uint64 pageSize = 0;
	bool upperLevelsAre7 = true;
};


// A four-level walk.
Translation
translate(TablePool& pool, uint64* pml4, uint64 address)
{
	Translation result;
	uint64 entry = pml4[(address >> 39) & 511];
	for (int shift = 30; shift >= 12; shift -= 9) {
		if ((entry & kPresent) == 0)
			return result;
		if ((entry & 0xfff) != kPageTableFlags)
			result.upperLevelsAre7 = false;
		uint64* table = pool.Table(entry);
		if (table == nullptr)
			return result;
		entry = table[(address >> shift) & 511];
		if ((entry & kPresent) == 0)
			return result;
		if (shift == 21 && (entry & kLargePage) != 0) {
			result.present = true;
			result.pageSize = 2 * kMB;
			result.leafFlags = entry & 0xfff;
			result.physical = (entry & ~(uint64)0x1fffff & kPageEntryAddressMask)
				+ (address & 0x1fffff);
			return result;
		}
		if (shift == 12) {
			result.present = true;
			result.pageSize = 4096;
			result.leafFlags = entry & 0xfff;
			result.physical = (entry & kPageEntryAddressMask)
				+ (address & 0xfff);
			return result;
		}
	}
	return result;
}


class PageTablesTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		uint64 physical;
		ASSERT_EQ(TablePool::Allocate(&fPool, &physical, &fPml4), STATUS_OK);
	}

	Translation Translate(uint64 address)
	{
		return translate(fPool, fPml4, address);
	}

	TablePool fPool;
	uint64* fPml4 = nullptr;
};


TEST(PhysicalMapSizeTest, AtLeast4GBThenWholeGigabytes)
{
	struct {
		uint64 highest;
		status_t status;
		uint64 size;
	} cases[] = {
		{ 0, STATUS_OK, 4 * kGB },
		{ 3 * kGB, STATUS_OK, 4 * kGB },
		{ 4 * kGB, STATUS_OK, 4 * kGB },
		{ 4 * kGB + 1, STATUS_OK, 5 * kGB },
		{ 6 * kGB, STATUS_OK, 6 * kGB },
		{ 512 * kGB, STATUS_OK, 512 * kGB },
		{ 512 * kGB + 1, STATUS_BAD_VALUE, 0 },
		{ ~(uint64)0, STATUS_BAD_VALUE, 0 },
	};
	for (const auto& testCase : cases) {
		uint64 size = 0;
		EXPECT_EQ(physical_map_size(testCase.highest, &size), testCase.status)
			<< std::hex << testCase.highest;
		if (testCase.status == STATUS_OK) {
			EXPECT_EQ(size, testCase.size) << std::hex << testCase.highest;
		}
	}
}


TEST_F(PageTablesTest, PhysicalMemoryAtItsAddressAndInThePhysicalMap)
{
	ASSERT_EQ(build_page_tables(fPml4, 5 * kGB, 0, fPool.Source()),
		STATUS_OK);

	const uint64 addresses[] = { 0, 0x1000, 0x12345678, 4 * kGB - 1,
		4 * kGB + 3 * kMB + 17, 5 * kGB - 1 };
	for (uint64 address : addresses) {
		for (uint64 base : { (uint64)0, kPhysicalMapBase }) {
			Translation translation = Translate(base + address);
			ASSERT_TRUE(translation.present) << std::hex << base + address;
			EXPECT_EQ(translation.physical, address);
			EXPECT_EQ(translation.pageSize, 2 * kMB);
			EXPECT_EQ(translation.leafFlags, kLargePageFlags);
			EXPECT_TRUE(translation.upperLevelsAre7);
		}
	}
	EXPECT_FALSE(Translate(5 * kGB).present);
	EXPECT_FALSE(Translate(kPhysicalMapBase + 5 * kGB).present);
	// Nothing between the two maps, nor above the physical map's PDPT.
	EXPECT_FALSE(Translate(1ULL << 39).present);
	EXPECT_FALSE(Translate(kPhysicalMapBase - 4096).present);

	// Both PML4 entries share one PDPT; five directories, and the kernel
	// space's PDPT and directory.
	EXPECT_EQ(fPml4[0], fPml4[510]);
	EXPECT_EQ(fPool.TableCount(), 1u + 1 + 5 + 2);
}


TEST_F(PageTablesTest, KernelPagesMapTheirBackingAndNothingElse)
{
	const uint64 kernelSpace = 4 * kMB + 2 * 4096;
	// The first two pages, a page in the second table and the last page
	// have backing; everything else does not.
	const uint64 backed[] = { 0, 1, 600, kernelSpace / 4096 - 1 };
	for (uint64 page : backed) {
		fPool.fKernelPages[kKernelSpaceBase + page * 4096]
			= 0x40000000 + page * 0x3000;
	}
	// A backing page beyond the kernel space size is not looked at.
	fPool.fKernelPages[kKernelSpaceBase + kernelSpace] = 0x50000000;

	ASSERT_EQ(build_page_tables(fPml4, 4 * kGB, kernelSpace, fPool.Source()),
		STATUS_OK);

	for (uint64 page : backed) {
		Translation translation = Translate(kKernelSpaceBase + page * 4096
			+ 0x123);
		ASSERT_TRUE(translation.present) << page;
		EXPECT_EQ(translation.physical, 0x40000000 + page * 0x3000 + 0x123);
		EXPECT_EQ(translation.pageSize, 4096u);
		EXPECT_EQ(translation.leafFlags, kKernelPageFlags);
		EXPECT_TRUE(translation.upperLevelsAre7);
	}
	EXPECT_FALSE(Translate(kKernelSpaceBase + 2 * 4096).present);
	EXPECT_FALSE(Translate(kKernelSpaceBase + kernelSpace).present);
	EXPECT_FALSE(Translate(kKernelSpaceBase - 4096).present);
	// Three page tables for 4 MiB and two pages.
	EXPECT_EQ(fPool.TableCount(), 1u + 1 + 4 + 2 + 3);
}


TEST_F(PageTablesTest, KernelSpaceOfExactly1GBIsMapped)
{
	fPool.fKernelPages[kKernelSpaceBase + kKernelSpaceLimit - 4096]
		= 0x40000000;
	ASSERT_EQ(build_page_tables(fPml4, 4 * kGB, kKernelSpaceLimit,
		fPool.Source()), STATUS_OK);
	Translation last = Translate(kKernelSpaceBase + kKernelSpaceLimit - 1);
	ASSERT_TRUE(last.present);
	EXPECT_EQ(last.physical, 0x40000fffu);
	EXPECT_EQ(fPool.TableCount(), 1u + 1 + 4 + 2 + 512);
}


TEST_F(PageTablesTest, OutOfRangeSizesFailBeforeWritingAnything)
{
	struct {
		uint64 physical;
		uint64 kernel;
	} cases[] = {
		// The kernel space would need a second page directory.
		{ 4 * kGB, kKernelSpaceLimit + 4096 },
		{ 4 * kGB, kKernelSpaceLimit + 2 * kMB },
		{ 0, 0 },
		{ 4 * kGB + kMB, 0 },
		{ 513 * kGB, 0 },
	};
	for (const auto& testCase : cases) {
		EXPECT_EQ(build_page_tables(fPml4, testCase.physical, testCase.kernel,
			fPool.Source()), STATUS_BAD_VALUE);
		EXPECT_EQ(fPool.TableCount(), 1u);
		for (int i = 0; i < 512; i++)
			ASSERT_EQ(fPml4[i], 0u);
	}
}


TEST_F(PageTablesTest, RunningOutOfTablesIsReported)
{
	// Nine tables in all for 4 GiB and one page table of kernel space.
	for (size_t limit : { 1, 2, 5, 7, 8 }) {
		TablePool pool;
		pool.fLimit = limit;
		uint64 physical;
		uint64* pml4;
		ASSERT_EQ(TablePool::Allocate(&pool, &physical, &pml4), STATUS_OK);
		EXPECT_EQ(build_page_tables(pml4, 4 * kGB, 2 * kMB, pool.Source()),
			STATUS_NO_MEMORY) << limit;
	}

	TablePool pool;
	pool.fLimit = 9;
	uint64 physical;
	uint64* pml4;
	ASSERT_EQ(TablePool::Allocate(&pool, &physical, &pml4), STATUS_OK);
	EXPECT_EQ(build_page_tables(pml4, 4 * kGB, 2 * kMB, pool.Source()),
		STATUS_OK);
}

}	// namespace
