// The CPUID instruction.
#include "cpuid.h"


// Sets ecx as well as eax, since some leaves select by subleaf.
status_t
get_current_cpuid(cpuid_info* info, uint32 leaf, uint32 subleaf)
{
	__asm__ volatile("cpuid"
		: "=a"(info->eax), "=b"(info->ebx), "=d"(info->edx), "=c"(info->ecx)
		: "a"(leaf), "c"(subleaf));
	return 0;
}
