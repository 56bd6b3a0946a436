// The processor-related safe-mode options the boot menu offers, each only
// on a machine where it means something.
#ifndef EFI_X86_64_SMP_SAFEMODE_H
#define EFI_X86_64_SMP_SAFEMODE_H

#include <SupportDefs.h>

struct smp_safemode_item {
	const char* label;
	const char* option;
	const char* help;
};

// What the machine has, as processor discovery and CPUID found it.
struct smp_machine_features {
	bool io_apic;
	bool local_apic;
	bool x2apic;		// CPUID leaf 1, ECX bit 21
	bool smep_smap;		// CPUID leaf 7, EBX bit 7 or 20
	uint32 cpu_count;
};

static const uint32 kMaxSmpSafemodeItems = 5;

// Stores the items for the machine in menu order; returns their count.
uint32 smp_safemode_items(const smp_machine_features& features,
	smp_safemode_item* items);

// The features of this machine.
smp_machine_features smp_current_machine_features();

#endif
