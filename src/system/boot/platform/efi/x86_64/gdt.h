// The 64-bit GDT the kernel is entered with, and its register image.
#ifndef EFI_X86_64_GDT_H
#define EFI_X86_64_GDT_H

#include <SupportDefs.h>

static const uint16 kKernelCodeSelector = 0x08;
static const uint16 kKernelDataSelector = 0x10;
static const uint32 kBootGDTEntries = 6;

struct gdt_register {
	uint16 limit;
	uint64 base;
} __attribute__((packed));

// Both lie in one page below 4 GiB: application processors load the
// register image in 32-bit mode, which reads the low half of the base, the
// physical address. The base itself is the table's address in the kernel's
// physical map.
extern uint64* gBootGDT;
extern gdt_register* gLongGDTR;

// Fills the table and the register image.
void arch_mmu_init();

// The register image for a table at physical address `table`.
gdt_register boot_gdt_register(phys_addr_t table);
// Writes the entries of the boot GDT.
void fill_boot_gdt(uint64* entries);

#endif
