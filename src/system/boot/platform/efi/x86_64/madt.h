// The processors and interrupt controllers listed in the ACPI MADT.
#ifndef EFI_X86_64_MADT_H
#define EFI_X86_64_MADT_H

#include <SupportDefs.h>
#include <boot/arch_kernel_args.h>

struct madt_processors {
	uint32 local_apic_physical;
	uint32 io_apic_physical;	// the first I/O APIC listed; 0 when none
	// Enabled processors, the boot processor first whether or not the
	// table lists it first; at most kMaxCpuCount.
	uint32 count;
	uint32 apic_ids[kMaxCpuCount];
};

// Walks a MADT of the given length (from its header). The boot processor,
// known by its APIC id, gets index 0. Returns false when the table lists
// no enabled processor (or is too short to list any); processors then
// holds nothing useful.
bool madt_find_processors(const uint8* table, uint32 length,
	uint32 bootApicId, madt_processors* processors);

#endif
