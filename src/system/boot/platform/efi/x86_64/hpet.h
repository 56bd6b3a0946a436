// The HPET's register block from the ACPI tables, for the kernel.
#ifndef EFI_X86_64_HPET_H
#define EFI_X86_64_HPET_H

#include <SupportDefs.h>

// The physical address of the HPET registers in an ACPI "HPET" table of
// the given length, or 0 when the table is too short or the registers lie
// beyond the 32 bits the kernel arguments hold.
uint32 hpet_registers_address(const uint8* table, uint32 length);

// Sets hpet_physical and hpet of kernel_args (0 when there is no HPET).
void hpet_init();

#endif
