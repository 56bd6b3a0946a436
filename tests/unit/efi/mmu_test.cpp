// Firmware memory over fake page services: the heap block, the page
// backend of the region bookkeeping, page-table pages and low memory. The
// firmware code is compiled into the test inside its own namespace, with a
// panic that ends the process.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <boot/memory/heap.h>
#include <boot/platform.h>
#include <boot/stage2.h>
#include <memory_regions.h>
#include <support/status.h>

#include "../../../src/system/boot/platform/efi/efi_platform.h"

namespace efi_mmu {

// Defined ahead of the include, in the same namespace, so that the firmware code calls through
// this pointer. SetUp() aims it at the fake services.
EFI_BOOT_SERVICES* kBootServices;

#include "panic_abort.h"

#include "../../../src/system/boot/platform/efi/mmu.cpp"

}	// namespace efi_mmu

namespace {

// One call to a fake page service. For an allocation, the address is the one passed in, a limit or
// a wanted place, and not the result.
struct PageCall {
	EFI_ALLOCATE_TYPE type;
	EFI_MEMORY_TYPE memoryType;
	UINTN pages;
	EFI_PHYSICAL_ADDRESS address;
};

std::vector<PageCall> sAllocations;
std::vector<PageCall> sFrees;
EFI_STATUS sAllocateResult;
EFI_PHYSICAL_ADDRESS sNextAddress;


EFI_STATUS EFIAPI
fake_allocate_pages(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memoryType,
	UINTN pages, EFI_PHYSICAL_ADDRESS* memory)
{
	// Recorded before the result is decided, so failed calls are listed too, and before *memory is
	// overwritten.
	sAllocations.push_back({ type, memoryType, pages, *memory });
	if (sAllocateResult != EFI_SUCCESS)
		return sAllocateResult;
	switch (type) {
		// The wanted address is granted as it is, and sNextAddress does not move.
		case AllocateAddress:
			break;
		case AllocateMaxAddress:
			// A limit under 1 MiB gets the highest block that fits below it: for 0xfffff and two
			// pages, 0x100000 - 0x2000 = 0xfe000. That branch keeps no record, so the same request
			// gives the same address again.
			if (*memory >= 0x100000) {
				// like any pages, below the limit
				*memory = sNextAddress;
				sNextAddress += pages * kEfiPageSize;
			} else
				*memory = (*memory + 1 - pages * kEfiPageSize) & ~(UINT64)0xfff;
			break;
		default:
			*memory = sNextAddress;
			sNextAddress += pages * kEfiPageSize;
			break;
	}
	return EFI_SUCCESS;
}


EFI_STATUS EFIAPI
fake_free_pages(EFI_PHYSICAL_ADDRESS memory, UINTN pages)
{
	// The service is told neither type, so those two fields are fillers; only the pages and the
	// address mean something.
	sFrees.push_back({ AllocateAnyPages, EfiLoaderData, pages, memory });
	return EFI_SUCCESS;
}


class FirmwareMemoryTest : public testing::Test {
protected:
	void SetUp() override
	{
		// Region records live in the loader heap.
		stage2_args args = {};
		ASSERT_EQ(heap_init(&args), STATUS_OK);

		// Services other than the two set below stay null, so firmware code that called one would
		// crash the test instead of passing unnoticed.
		memset(&fServices, 0, sizeof(fServices));
		fServices.AllocatePages = fake_allocate_pages;
		fServices.FreePages = fake_free_pages;
		efi_mmu::kBootServices = &fServices;
		sAllocations.clear();
		sFrees.clear();
		sAllocateResult = EFI_SUCCESS;
		sNextAddress = 0x40000000;
	}

	EFI_BOOT_SERVICES fServices;
};


TEST_F(FirmwareMemoryTest, TheHeapIsOne32MiBBlockOfLoaderData)
{
	void* base = nullptr;
	void* top = nullptr;
	ASSERT_EQ(efi_mmu::platform_init_heap(nullptr, &base, &top), STATUS_OK);

	ASSERT_EQ(sAllocations.size(), 1u);
	EXPECT_EQ(sAllocations[0].type, AllocateAnyPages);
	EXPECT_EQ(sAllocations[0].memoryType, EfiLoaderData);
	// 0x2000 pages of 4 KiB are 0x2000000 bytes, or 32 MiB.
	EXPECT_EQ(sAllocations[0].pages, 0x2000u);
	EXPECT_EQ((addr_t)base, 0x40000000u);
	EXPECT_EQ((addr_t)top, 0x40000000u + 0x2000000u);

	// Only the base is passed, so the page count checked below has to come from the firmware code
	// itself.
	efi_mmu::platform_release_heap(nullptr, base);
	ASSERT_EQ(sFrees.size(), 1u);
	EXPECT_EQ(sFrees[0].address, 0x40000000u);
	EXPECT_EQ(sFrees[0].pages, 0x2000u);
}


TEST_F(FirmwareMemoryTest, NoHeapWithoutFirmwareMemory)
{
	sAllocateResult = EFI_OUT_OF_RESOURCES;
	void* base = nullptr;
	void* top = nullptr;
	EXPECT_EQ(efi_mmu::platform_init_heap(nullptr, &base, &top),
		STATUS_NO_MEMORY);
}


TEST_F(FirmwareMemoryTest, ReleasingAnotherBaseHalts)
{
	void* base = nullptr;
	void* top = nullptr;
	ASSERT_EQ(efi_mmu::platform_init_heap(nullptr, &base, &top), STATUS_OK);
	// The death test runs the call in a child process, so this process survives the panic. The
	// address lies inside the heap block but is not its start.
	EXPECT_DEATH(efi_mmu::platform_release_heap(nullptr, (uint8*)base + 4096),
		"Attempt to release heap with wrong base address!");
}


TEST_F(FirmwareMemoryTest, BackendAllocatesLoaderDataAnywhereOrExactly)
{
	uint64 physical = 0xffffffff80000000ULL;
		// a wanted kernel address: not a physical one
	ASSERT_EQ(efi_mmu::platform_backend_allocate_pages(&physical, 3, false),
		STATUS_OK);
	EXPECT_EQ(physical, 0x40000000u);

	// The same variable carries the wanted address in and the granted one out; the last argument
	// makes the address binding.
	physical = 0x1230000;
	ASSERT_EQ(efi_mmu::platform_backend_allocate_pages(&physical, 2, true),
		STATUS_OK);
	EXPECT_EQ(physical, 0x1230000u);

	ASSERT_EQ(sAllocations.size(), 2u);
	// Anywhere the kernel's physical map reaches.
	EXPECT_EQ(sAllocations[0].type, AllocateMaxAddress);
	// The last byte below 512 GiB. The kernel address passed in must not show up here as the
	// limit.
	EXPECT_EQ(sAllocations[0].address, 0x7fffffffffu);
	EXPECT_EQ(sAllocations[0].pages, 3u);
	EXPECT_EQ(sAllocations[1].type, AllocateAddress);
	EXPECT_EQ(sAllocations[1].address, 0x1230000u);
	for (const PageCall& call : sAllocations)
		EXPECT_EQ(call.memoryType, EfiLoaderData);

	// The firmware's own error code is not passed on: not found becomes STATUS_NO_MEMORY, just
	// like out of resources.
	sAllocateResult = EFI_NOT_FOUND;
	EXPECT_EQ(efi_mmu::platform_backend_allocate_pages(&physical, 1, true),
		STATUS_NO_MEMORY);
}


TEST_F(FirmwareMemoryTest, PageTablePagesAreNotRegions)
{
	// The list head is compared with its earlier value and not with null, as SetUp() does not
	// itself empty the list.
	memory_region* before = allocated_regions;
	EXPECT_EQ(efi_mmu::mmu_allocate_page(), 0x40000000u);
	EXPECT_EQ(allocated_regions, before);
	ASSERT_EQ(sAllocations.size(), 1u);
	EXPECT_EQ(sAllocations[0].type, AllocateMaxAddress);
	EXPECT_EQ(sAllocations[0].address, 0x7fffffffffu);
	EXPECT_EQ(sAllocations[0].pages, 1u);
	EXPECT_EQ(sAllocations[0].memoryType, EfiLoaderData);

	sAllocateResult = EFI_OUT_OF_RESOURCES;
	// There is no status to return here: running out of memory for page tables ends in a panic.
	EXPECT_DEATH(efi_mmu::mmu_allocate_page(), "Unabled to allocate memory: ");
}


TEST_F(FirmwareMemoryTest, LowMemoryIsSeenAtItsPhysicalAddress)
{
	void* address = nullptr;
	// 5000 bytes round up to two pages, which the fake places at 0xfe000; the end, 0xff388, is
	// still below 1 MiB.
	ASSERT_EQ(efi_mmu::platform_allocate_lomem(&address, 5000), STATUS_OK);
	ASSERT_EQ(sAllocations.size(), 1u);
	EXPECT_EQ(sAllocations[0].type, AllocateMaxAddress);
	EXPECT_EQ(sAllocations[0].address, 0xfffffu);
	EXPECT_EQ(sAllocations[0].pages, 2u);
	EXPECT_LT((addr_t)address + 5000, 0x100000u);

	ASSERT_NE(allocated_regions, nullptr);
	EXPECT_EQ(allocated_regions->physical_address, (uint64)(addr_t)address);
	EXPECT_EQ(allocated_regions->virtual_address, (uint64)(addr_t)address);
	// The region keeps the size asked for, not the 8192 bytes of its two pages.
	EXPECT_EQ(allocated_regions->size, 5000u);

	// Zero bytes and one byte more than 1 MiB are tried while the fake still grants requests, so
	// both refusals must come from platform_allocate_lomem() itself.
	EXPECT_EQ(efi_mmu::platform_allocate_lomem(&address, 0), STATUS_NO_MEMORY);
	EXPECT_EQ(efi_mmu::platform_allocate_lomem(&address, 0x100001),
		STATUS_NO_MEMORY);
	sAllocateResult = EFI_OUT_OF_RESOURCES;
	EXPECT_EQ(efi_mmu::platform_allocate_lomem(&address, 4096),
		STATUS_NO_MEMORY);
}

}	// namespace
