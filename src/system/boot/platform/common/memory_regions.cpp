// Page regions for the kernel and the translation between loader and kernel
// addresses. A loader address is the backend's (physical) address; a kernel
// address is either the one the caller asked for or, on first conversion,
// the next one from a bump pointer.
#include "memory_regions.h"

#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <new>
#include <stdio.h>
#include <support/status.h>

memory_region* allocated_regions;

static uint64 sNextVirtualAddress = kFirstKernelRegionAddress;

static const char* const kTooMuchMemory
	= "Can't currently support more than 512GB of RAM!";


// Whole pages for `size` bytes; false when the rounding overflows.
static bool
pages_for(uint64 size, size_t* _pages)
{
	if (size > ~(uint64)0 - (kPageSize - 1))
		return false;
	*_pages = (size + kPageSize - 1) / kPageSize;
	return true;
}


static bool
beyond_physical_limit(uint64 physical, uint64 size)
{
	return physical > kPlatformPhysicalLimit
		|| size > kPlatformPhysicalLimit - physical;
}


// The whole pages a kernel range touches, [*_start, *_end); false when they
// run past the top of the address space.
static bool
kernel_pages_of(uint64 address, uint64 size, uint64* _start, uint64* _end)
{
	size_t pages;
	uint64 offset = address % kPageSize;
	if (size > ~(uint64)0 - offset || !pages_for(offset + size, &pages))
		return false;
	uint64 start = address - offset;
	uint64 length = (uint64)pages * kPageSize;
	if (length != 0 && length - 1 > ~(uint64)0 - start)
		return false;
	*_start = start;
	*_end = start + length;
		// 0 when the range ends exactly at the top
	return true;
}


// The first region whose kernel pages share a page with [start, end), or
// null. end 0 stands for the top of the address space.
static memory_region*
kernel_range_user(uint64 start, uint64 end)
{
	for (memory_region* region = allocated_regions; region != nullptr;
			region = region->next) {
		uint64 regionStart;
		uint64 regionEnd;
		if (region->virtual_address == 0
			|| !kernel_pages_of(region->virtual_address, region->size,
				&regionStart, &regionEnd))
			continue;
		bool startsBeforeEnd = end == 0 || regionStart < end;
		bool endsAfterStart = regionEnd == 0 || regionEnd > start;
		if (startsBeforeEnd && endsAfterStart)
			return region;
	}
	return nullptr;
}


// Two regions seen by the kernel in the same page would alias: one of them
// would lose its contents there.
static bool
is_kernel_range_free(uint64 address, uint64 size)
{
	uint64 start;
	uint64 end;
	return kernel_pages_of(address, size, &start, &end)
		&& kernel_range_user(start, end) == nullptr;
}


// The lowest bump address at or above sNextVirtualAddress where `length`
// bytes (whole pages) meet no kernel range in use; false when there is
// none below the top of the address space.
static bool
next_free_bump_address(uint64 length, uint64* _address)
{
	uint64 candidate = sNextVirtualAddress;
	for (;;) {
		// A range past the top of the address space would wrap into the
		// lower half and take every later region with it.
		if (length > ~candidate)
			return false;
		memory_region* user = kernel_range_user(candidate, candidate + length);
		if (user == nullptr) {
			*_address = candidate;
			return true;
		}
		uint64 userStart = 0;
		uint64 userEnd = 0;
		kernel_pages_of(user->virtual_address, user->size, &userStart,
			&userEnd);
		if (userEnd == 0)
			return false;
		candidate = userEnd;
	}
}


status_t
memory_regions_add(uint64 virtualAddress, uint64 physicalAddress, uint64 size)
{
	memory_region* region = new(std::nothrow) memory_region;
	if (region == nullptr)
		return STATUS_NO_MEMORY;
	region->virtual_address = virtualAddress;
	region->physical_address = physicalAddress;
	region->size = size;
	region->next = allocated_regions;
	allocated_regions = region;
	return STATUS_OK;
}


status_t
platform_allocate_region(void** _address, size_t size, uint8 protection,
	bool exactAddress)
{
	(void)protection;
	size_t pages;
	if (!pages_for(size, &pages))
		return STATUS_NO_MEMORY;

	uint64 wanted = (uint64)(addr_t)*_address;
	uint64 physical = wanted;
	if (platform_backend_allocate_pages(&physical, pages, exactAddress)
			!= STATUS_OK)
		return STATUS_NO_MEMORY;

	if (wanted != 0 && !is_kernel_range_free(wanted, size)) {
		// The kernel cannot see two regions in one page. The region gets
		// the next free kernel address instead; the ELF loader, which
		// passes link addresses, relocates to wherever the region lies.
		dprintf("platform_allocate_region: kernel range %#lx (%#lx bytes) is "
			"taken, the region gets another one\n", (unsigned long)wanted,
			(unsigned long)size);
		wanted = 0;
	}

	if (beyond_physical_limit(physical, size))
		panic("%s", kTooMuchMemory);

	if (memory_regions_add(wanted, physical, size) != STATUS_OK) {
		platform_backend_free_pages(physical, pages);
		return STATUS_NO_MEMORY;
	}

	*_address = (void*)(addr_t)physical;
	return STATUS_OK;
}


status_t
platform_free_region(void* address, size_t size)
{
	uint64 physical = (uint64)(addr_t)address;
	memory_region** link = &allocated_regions;
	while (*link != nullptr
		&& ((*link)->physical_address != physical || (*link)->size != size))
		link = &(*link)->next;

	memory_region* region = *link;
	if (region == nullptr)
		panic("platform_free_region: Unknown region to free??");

	// Cannot overflow: a region of this size was allocated.
	size_t pages = (size + kPageSize - 1) / kPageSize;
	if (platform_backend_free_pages(physical, pages) != STATUS_OK) {
		panic("ASSERT FAILED (%s:%d): %s", "src/system/boot/platform/efi/mmu",
			__LINE__, "status == EFI_SUCCESS");
	}

	*link = region->next;
	delete region;
	return STATUS_OK;
}


// Takes over the ranges that generic code recorded in kernel_args, so that
// they receive kernel addresses like any region.
static void
adopt_physical_allocated_ranges()
{
	uint32 count = gKernelArgs.physical_allocated_count;
	if (count > kMaxPhysicalAllocatedRanges)
		count = kMaxPhysicalAllocatedRanges;

	for (uint32 i = 0; i < count; i++) {
		address_range& range = gKernelArgs.physical_allocated[i];
		if (beyond_physical_limit(range.start, range.size))
			panic("%s", kTooMuchMemory);
		if (memory_regions_add(0, range.start, range.size) != STATUS_OK)
			panic("Couldn't add allocated region");
		range.start = 0;
		range.size = 0;
	}
	// Also resets a count beyond the array's capacity.
	gKernelArgs.physical_allocated_count = 0;
}


status_t
platform_bootloader_address_to_kernel_address(void* address, uint64* _result)
{
	adopt_physical_allocated_ranges();

	uint64 physical = (uint64)(addr_t)address;
	memory_region* region = allocated_regions;
	while (region != nullptr
		&& (physical < region->physical_address
			|| physical - region->physical_address >= region->size))
		region = region->next;
	if (region == nullptr)
		return STATUS_ERROR;

	if (region->virtual_address == 0) {
		size_t pages;
		uint64 kernelAddress;
		if (!pages_for(region->size, &pages)
			|| !next_free_bump_address((uint64)pages * kPageSize,
				&kernelAddress))
			return STATUS_ERROR;
		// Wanted ranges in the way are skipped, never shared.
		region->virtual_address = kernelAddress;
		sNextVirtualAddress = kernelAddress + (uint64)pages * kPageSize;
	}

	*_result = physical - region->physical_address + region->virtual_address;
	return STATUS_OK;
}


status_t
platform_kernel_address_to_bootloader_address(uint64 address, void** _result)
{
	for (memory_region* region = allocated_regions; region != nullptr;
			region = region->next) {
		if (region->virtual_address == 0 || address < region->virtual_address
			|| address - region->virtual_address >= region->size)
			continue;
		*_result = (void*)(addr_t)(address - region->virtual_address
			+ region->physical_address);
		return STATUS_OK;
	}
	return STATUS_ERROR;
}


addr_t
mmu_map_physical_memory(addr_t physicalAddress, size_t size, uint32 flags)
{
	(void)flags;
	uint64 start = ROUND_DOWN(physicalAddress, kPageSize);
	uint64 length = physicalAddress - start;
	size_t pages;
	if (size > ~(uint64)0 - length || !pages_for(length + size, &pages))
		return kMapPhysicalMemoryFailed;

	if (insert_physical_allocated_range(start, (uint64)pages * kPageSize)
			!= STATUS_OK)
		return kMapPhysicalMemoryFailed;
	return physicalAddress;
}


addr_t
get_current_virtual_address()
{
	return sNextVirtualAddress;
}
