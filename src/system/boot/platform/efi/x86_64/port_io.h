// x86 I/O port access.
#ifndef EFI_X86_64_PORT_IO_H
#define EFI_X86_64_PORT_IO_H

#include <SupportDefs.h>

// Port accesses are volatile, so the compiler neither drops them nor reorders them against each
// other.
static inline void
out8(uint8 value, uint16 port)
{
	__asm__ volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

static inline uint8
in8(uint16 port)
{
	uint8 value;
	__asm__ volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
	return value;
}

#endif
