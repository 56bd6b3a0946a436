// The processor's time-stamp counter.
#ifndef EFI_X86_64_TSC_H
#define EFI_X86_64_TSC_H

#include <SupportDefs.h>

// Joins the two halves that RDTSC returns in EDX and EAX.
static inline uint64
read_tsc()
{
	uint32 low;
	uint32 high;
	__asm__ volatile("rdtsc" : "=a"(low), "=d"(high));
	return ((uint64)high << 32) | low;
}

#endif
