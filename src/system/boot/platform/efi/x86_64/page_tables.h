// The kernel's four-level page tables: all physical memory at its own
// address and again at kPhysicalMapBase in 2 MiB pages, and the kernel's
// space at kKernelSpaceBase in 4 KiB pages. Building them needs no firmware:
// the caller supplies cleared table pages and the backing of kernel pages.
#ifndef EFI_X86_64_PAGE_TABLES_H
#define EFI_X86_64_PAGE_TABLES_H

#include <SupportDefs.h>

static const uint64 kPhysicalMapBase = 0xffffff0000000000ULL;
static const uint64 kKernelSpaceBase = 0xffffffff80000000ULL;
// The kernel space is served by one page directory.
static const uint64 kKernelSpaceLimit = 1ULL << 30;
// One physical-map PDPT: 512 page directories of 1 GiB each.
static const uint64 kPhysicalMapLimit = 1ULL << 39;

static const uint32 kPageTableEntries = 512;

// Entry flags.
static const uint64 kPageTableFlags = 0x7;		// present, writable, user
static const uint64 kLargePageFlags = 0x183;	// present, writable, 2 MiB, global
static const uint64 kKernelPageFlags = 0x103;	// present, writable, global
static const uint64 kPageEntryAddressMask = 0x000ffffffffff000ULL;

// Where the tables come from and what they map.
struct page_table_source {
	// A cleared 4 KiB table: the physical address the processor uses and the
	// pointer the loader writes through. STATUS_NO_MEMORY when none is left.
	status_t (*allocate_table)(void* cookie, uint64* _physical,
		uint64** _table);
	// The physical page behind a kernel page; false when it has none.
	bool (*kernel_page)(void* cookie, uint64 virtualAddress,
		uint64* _physical);
	void* cookie;
};

// The extent of the physical map for RAM ending at highestAddress: at least
// 4 GiB, otherwise whole GiB. STATUS_BAD_VALUE beyond kPhysicalMapLimit.
status_t physical_map_size(uint64 highestAddress, uint64* _size);

// Fills the cleared pml4 so that it maps physicalMapSize bytes (a multiple
// of 1 GiB, at most kPhysicalMapLimit) twice and the kernel space
// [kKernelSpaceBase, kKernelSpaceBase + kernelSpaceSize). STATUS_BAD_VALUE
// when a size is out of range (nothing is written then), STATUS_NO_MEMORY
// when the source runs out of tables.
status_t build_page_tables(uint64* pml4, uint64 physicalMapSize,
	uint64 kernelSpaceSize, const page_table_source& source);

#endif
