// The boot GDT: flat kernel and user segments for 64-bit mode.
#include "gdt.h"

#include <boot/platform.h>
#include <stdio.h>

#include "low_pages.h"
#include "page_tables.h"

// Builds the flat GDT in one low page and puts its register image right behind the six entries, at
// byte 48. Both pointers are null until arch_mmu_init has run.
uint64* gBootGDT;
gdt_register* gLongGDTR;

static const uint64 kKernelCode = 0x00af98000000ffffULL;
static const uint64 kKernelData = 0x008f92000000ffffULL;
static const uint64 kUserData = 0x008ff2000000ffffULL;
static const uint64 kUserCode = 0x00aff8000000ffffULL;


void
fill_boot_gdt(uint64* entries)
{
	entries[0] = 0;
	// The position fixes the selector, index times 8: entry 1 is 0x08 and entry 2 is 0x10.
	entries[1] = kKernelCode;
	entries[2] = kKernelData;
	entries[3] = 0;
	entries[4] = kUserData;
	entries[5] = kUserCode;
}


gdt_register
boot_gdt_register(phys_addr_t table)
{
	gdt_register result;
	// The limit is the last valid byte offset: 6 * 8 - 1 = 47.
	result.limit = kBootGDTEntries * sizeof(uint64) - 1;
	result.base = kPhysicalMapBase + table;
	return result;
}


void
arch_mmu_init()
{
	phys_addr_t page = allocate_page_below_4gb();
	if (page == 0)
		panic("Failed to allocate the GDT below 4 GiB.");
	gBootGDT = (uint64*)(addr_t)page;
	gLongGDTR = (gdt_register*)(gBootGDT + kBootGDTEntries);

	fill_boot_gdt(gBootGDT);
	*gLongGDTR = boot_gdt_register(page);
	dprintf("GDT at 0x%lx\n", (unsigned long)gLongGDTR->base);
}
