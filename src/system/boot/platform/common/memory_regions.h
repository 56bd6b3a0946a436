// Bookkeeping of the page regions the loader allocates for the kernel, and
// the translation between loader addresses and kernel addresses. Shared by
// the firmware and the host platform; each supplies the page backend below.
// Interface header: host tests include it too.
#ifndef MEMORY_REGIONS_H
#define MEMORY_REGIONS_H

#include <SupportDefs.h>

// One allocation made through platform_allocate_region, or a physical range
// adopted from kernel_args. virtual_address 0 means "no kernel address yet".
// No two records share a kernel page: a wanted kernel address whose pages
// are taken is dropped (the region then gets a bump address), and the bump
// pointer skips the ranges in use.
struct memory_region {
	memory_region* next;
	uint64 virtual_address;
	uint64 physical_address;
	uint64 size;
};

// Newest first. The page-table code walks it at the hand-off.
extern memory_region* allocated_regions;

// The first kernel address the bump pointer hands out.
static const uint64 kFirstKernelRegionAddress = 0xffffffff82000000ULL;

// Provided by each platform. Physical (= loader) addresses must end at or
// below this limit, otherwise the loader panics.
extern const uint64 kPlatformPhysicalLimit;

// Provided by each platform: whole pages of loader memory. With
// exactAddress, *_physical holds the wanted address on entry. Returns
// STATUS_NO_MEMORY on failure.
status_t platform_backend_allocate_pages(uint64* _physical, size_t pages,
	bool exactAddress);
status_t platform_backend_free_pages(uint64 physical, size_t pages);

// Adds a record at the head of the list; STATUS_NO_MEMORY when the record
// cannot be allocated (used for regions a platform allocates itself).
status_t memory_regions_add(uint64 virtualAddress, uint64 physicalAddress,
	uint64 size);

// What mmu_map_physical_memory returns when the range cannot be recorded:
// null, which no conversion maps and pointer conversions leave alone. (An
// error status sign-extended would read as an address in kernel space.)
static const addr_t kMapPhysicalMemoryFailed = 0;

// Records a device range so that it receives a kernel address at the next
// address conversion. Returns physicalAddress, or kMapPhysicalMemoryFailed.
addr_t mmu_map_physical_memory(addr_t physicalAddress, size_t size,
	uint32 flags);

// The next kernel address the bump pointer would hand out.
addr_t get_current_virtual_address();

#endif
