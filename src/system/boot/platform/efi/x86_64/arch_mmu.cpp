// The kernel's address space, set up from the loader's regions.
#include "arch_mmu.h"

#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <stdio.h>
#include <string.h>
#include <support/status.h>

#include "../efi_platform.h"
#include "../kernel_args_conversion.h"
#include "../memory_map.h"
#include "../mmu.h"
#include "kernel_space.h"
#include "low_pages.h"
#include "memory_regions.h"
#include "page_tables.h"

namespace {

// Builds the page tables the kernel is entered with and finishes the address space once the
// firmware is left. arch_mmu_generate_post_efi_page_tables allocates pages, so it has to run while
// boot services still work; it also records the final extent of the kernel space in gKernelArgs.
// build_page_tables gets its memory and the kernel's physical pages through the callbacks
// allocate_table and kernel_page.
const uint64 k2MB = 1ULL << 21;
const uint64 kFinalCR0 = 0x80010021;	// paging, write protect, NE, PE


status_t
allocate_table(void*, uint64* _physical, uint64** _table)
{
	phys_addr_t page = mmu_allocate_page();
	// Cleared so that entries the builder does not fill read as not present.
	memset((void*)(addr_t)page, 0, kPageSize);
	*_physical = page;
	*_table = (uint64*)(addr_t)page;
	return STATUS_OK;
}


bool
kernel_page(void*, uint64 virtualAddress, uint64* _physical)
{
	void* address;
	if (platform_kernel_address_to_bootloader_address(virtualAddress,
			&address) != STATUS_OK)
		return false;
	*_physical = (uint64)(addr_t)address;
	return true;
}


uint64*
allocate_pml4()
{
	// A region, so that the kernel also sees it in its own space.
	phys_addr_t pml4 = allocate_page_below_4gb();
	if (pml4 == 0 || memory_regions_add(0, pml4, kPageSize) != STATUS_OK)
		panic("Failed to allocate PML4.");
	// The cast loses nothing because the page lies below 4 GiB.
	gKernelArgs.arch_data.pml4_physical = (uint32)pml4;
	gKernelArgs.arch_data.pml4_virtual = kernel_address_of(
		(void*)(addr_t)pml4, "the PML4");
	return (uint64*)(addr_t)pml4;
}

}	// namespace


uint64
arch_mmu_generate_post_efi_page_tables(const efi_memory_map& map)
{
	// The PML4 comes before the measurement below because converting its address can itself take
	// kernel space.
	uint64* pml4 = allocate_pml4();

	// Every conversion is done: the kernel space in use is final.
	uint64 end;
	const memory_region* bad;
	if (kernel_space_end(allocated_regions, get_current_virtual_address(),
			&end, &bad) != STATUS_OK) {
		panic("The kernel would see %#lx at %#lx, outside the kernel space "
			"the page tables map", (unsigned long)bad->physical_address,
			(unsigned long)bad->virtual_address);
	}
	if (end - kKernelSpaceBase > kKernelSpaceLimit)
		panic("Kernel space up to %#lx does not fit the 1 GiB from %#lx "
			"that the page tables map", (unsigned long)end,
			(unsigned long)kKernelSpaceBase);
	uint64 kernelSpaceSize = end - kKernelSpaceBase;
	// The kernel space is reported as one range from its base, including gaps between regions.
	gKernelArgs.virtual_allocated_count = 1;
	gKernelArgs.virtual_allocated[0].start = kKernelSpaceBase;
	gKernelArgs.virtual_allocated[0].size = kernelSpaceSize;
	// Rounded up to 2 MiB: an end 0x201000 above an aligned base becomes 0x400000 above it.
	gKernelArgs.arch_data.kernel_virtual_end = ROUND_UP(end, k2MB);

	uint64 physicalSize;
	if (physical_map_size(memory_map_highest_ram_address(map), &physicalSize)
			!= STATUS_OK)
		panic("Can't currently support more than 512GB of RAM!");

	page_table_source source = { allocate_table, kernel_page, nullptr };
	if (build_page_tables(pml4, physicalSize, kernelSpaceSize, source)
			!= STATUS_OK)
		panic("Failed to build the kernel's page tables.");
	return (uint64)(addr_t)pml4;
}


// UEFI accepts SetVirtualAddressMap only after ExitBootServices has succeeded, and only once, so
// this must not run earlier or twice.
void
arch_mmu_post_efi_setup(const efi_memory_map& map)
{
	memory_map_to_kernel_ranges(map);

	// The runtime services keep their physical addresses, which the
	// identity map covers.
	kRuntimeServices->SetVirtualAddressMap(map.size, map.descriptorSize,
		map.descriptorVersion, map.descriptors);

	// With write protect set, read-only pages bind ring 0 too. The memory clobber keeps the
	// compiler from moving memory accesses across the switch.
	__asm__ volatile("mov %0, %%cr0" : : "r"(kFinalCR0) : "memory");
}
