// The CPUID instruction.
#ifndef EFI_X86_64_CPUID_H
#define EFI_X86_64_CPUID_H

#include <SupportDefs.h>

// The registers in the order the vendor string is spelt in leaf 0.
struct cpuid_info {
	uint32 eax;
	uint32 ebx;
	uint32 edx;
	uint32 ecx;
};

// Executes CPUID for the leaf and subleaf; returns 0.
status_t get_current_cpuid(cpuid_info* info, uint32 leaf, uint32 subleaf);

#endif
