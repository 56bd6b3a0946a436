// Firmware memory that is not a kernel region: page-table pages and low
// memory.
#ifndef EFI_MMU_H
#define EFI_MMU_H

#include <SupportDefs.h>

// One page for the kernel's page tables; not recorded as a region.
phys_addr_t mmu_allocate_page();

// Whole pages below 1 MiB, seen by the kernel at their physical address.
status_t platform_allocate_lomem(void** _address, size_t size);

#endif
