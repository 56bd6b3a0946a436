// The kernel's address space at the hand-off: the page tables built while
// the firmware still runs, and the memory ranges taken from the final map.
#ifndef EFI_X86_64_ARCH_MMU_H
#define EFI_X86_64_ARCH_MMU_H

#include <SupportDefs.h>

struct efi_memory_map;

// Builds the page tables from the region list and the map; sets
// pml4_physical, pml4_virtual, virtual_allocated and kernel_virtual_end.
// Returns the PML4's physical address (below 4 GiB). Panics on failure.
uint64 arch_mmu_generate_post_efi_page_tables(const efi_memory_map& map);

// After ExitBootServices: the kernel's memory ranges from the final map,
// the runtime services' virtual map, and the final CR0.
void arch_mmu_post_efi_setup(const efi_memory_map& map);

#endif
