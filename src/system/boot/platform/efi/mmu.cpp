// Firmware memory for the loader: the page backend of the region
// bookkeeping, the heap block, page-table pages and low memory. Every
// allocation is EfiLoaderData, which the hand-off relies on to tell the
// loader's memory apart.
#include <boot/platform.h>
#include <support/status.h>

#include "efi_platform.h"
#include "memory_regions.h"
#include "mmu.h"

extern const uint64 kPlatformPhysicalLimit = 0x8000000000ULL;

namespace {

const UINTN kHeapPages = 0x2000;
const EFI_PHYSICAL_ADDRESS kLowMemoryLimit = 0x100000;

EFI_PHYSICAL_ADDRESS staging;


// Pages the kernel can reach through its physical map. The firmware hands
// out the highest free pages first: on a machine with memory beyond the
// limit, unbounded allocations would land where the kernel cannot see them.
EFI_STATUS
allocate_mappable_pages(UINTN pages, EFI_PHYSICAL_ADDRESS* _address)
{
	*_address = kPlatformPhysicalLimit - 1;
	return kBootServices->AllocatePages(AllocateMaxAddress, EfiLoaderData,
		pages, _address);
}

}	// namespace


status_t
platform_backend_allocate_pages(uint64* _physical, size_t pages,
	bool exactAddress)
{
	EFI_PHYSICAL_ADDRESS address = *_physical;
	EFI_STATUS status = exactAddress
		? kBootServices->AllocatePages(AllocateAddress, EfiLoaderData, pages,
			&address)
		: allocate_mappable_pages(pages, &address);
	if (status != EFI_SUCCESS)
		return STATUS_NO_MEMORY;
	*_physical = address;
	return STATUS_OK;
}


status_t
platform_backend_free_pages(uint64 physical, size_t pages)
{
	return kBootServices->FreePages(physical, pages) == EFI_SUCCESS
		? STATUS_OK : STATUS_ERROR;
}


status_t
platform_init_heap(stage2_args* args, void** _base, void** _top)
{
	(void)args;
	if (kBootServices->AllocatePages(AllocateAnyPages, EfiLoaderData,
			kHeapPages, &staging) != EFI_SUCCESS)
		return STATUS_NO_MEMORY;

	*_base = (void*)staging;
	*_top = (void*)(staging + kHeapPages * kEfiPageSize);
	return STATUS_OK;
}


void
platform_release_heap(stage2_args* args, void* base)
{
	(void)args;
	if ((EFI_PHYSICAL_ADDRESS)base != staging)
		panic("Attempt to release heap with wrong base address!");
	kBootServices->FreePages(staging, kHeapPages);
}


phys_addr_t
mmu_allocate_page()
{
	EFI_PHYSICAL_ADDRESS page;
	EFI_STATUS status = allocate_mappable_pages(1, &page);
	if (status != EFI_SUCCESS)
		panic("Unabled to allocate memory: %li", (long)status);
	return page;
}


status_t
platform_allocate_lomem(void** _address, size_t size)
{
	if (size == 0 || size > kLowMemoryLimit)
		return STATUS_NO_MEMORY;
	size_t pages = (size + kEfiPageSize - 1) / kEfiPageSize;

	EFI_PHYSICAL_ADDRESS address = kLowMemoryLimit - 1;
	if (kBootServices->AllocatePages(AllocateMaxAddress, EfiLoaderData, pages,
			&address) != EFI_SUCCESS)
		return STATUS_NO_MEMORY;

	if (memory_regions_add(address, address, size) != STATUS_OK) {
		kBootServices->FreePages(address, pages);
		return STATUS_NO_MEMORY;
	}
	*_address = (void*)address;
	return STATUS_OK;
}
