/* The few processor operations the checking kernel needs. */
#ifndef MACHINE_H
#define MACHINE_H

#include <stdint.h>

/* sgdt stores ten bytes, the limit directly followed by the base. Without packed, base would sit
   at offset 8 instead of 2. */
struct __attribute__((packed)) descriptor_register {
	uint16_t limit;
	uint64_t base;
};

static inline void
out8(uint16_t port, uint8_t value)
{
	__asm__ volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

static inline uint8_t
in8(uint16_t port)
{
	uint8_t value;
	__asm__ volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
	return value;
}

static inline uint64_t
read_cr3(void)
{
	uint64_t value;
	__asm__ volatile("mov %%cr3, %0" : "=r"(value));
	return value;
}

static inline uint64_t
read_rflags(void)
{
	uint64_t value;
	__asm__ volatile("pushfq; popq %0" : "=r"(value));
	return value;
}

static inline uint64_t
read_rsp(void)
{
	uint64_t value;
	__asm__ volatile("mov %%rsp, %0" : "=r"(value));
	return value;
}

/* The register name is part of the instruction text and can't be an operand, so each segment
   register gets its own function. */
#define READ_SEGMENT(name) \
	static inline uint16_t read_##name(void) \
	{ \
		uint16_t value; \
		__asm__ volatile("mov %%" #name ", %0" : "=r"(value)); \
		return value; \
	}
READ_SEGMENT(cs)
READ_SEGMENT(ss)
READ_SEGMENT(ds)
READ_SEGMENT(es)
READ_SEGMENT(fs)
READ_SEGMENT(gs)
#undef READ_SEGMENT

static inline void
read_gdtr(struct descriptor_register* gdtr)
{
	__asm__ volatile("sgdt %0" : "=m"(*gdtr));
}

static inline uint64_t
read_tsc(void)
{
	uint32_t low, high;
	__asm__ volatile("rdtsc" : "=a"(low), "=d"(high));
	/* rdtsc splits the counter over two registers: high 1 and low 5 make 0x100000005. */
	return ((uint64_t)high << 32) | low;
}

/* The initial local APIC id of the running processor (CPUID leaf 1). */
static inline uint32_t
read_apic_id(void)
{
	/* cpuid overwrites all four registers, so each is named as an output even though only ebx is
	   used. The id is the top byte of ebx and so never exceeds 255. */
	uint32_t eax = 1, ebx, ecx = 0, edx;
	__asm__ volatile("cpuid" : "+a"(eax), "=b"(ebx), "+c"(ecx), "=d"(edx));
	return ebx >> 24;
}

static inline void
cpu_pause(void)
{
	__asm__ volatile("pause");
}

static inline void __attribute__((noreturn))
halt_forever(void)
{
	/* cli keeps maskable interrupts from ending the hlt; the loop halts again after a non-maskable
	   one. */
	for (;;)
		__asm__ volatile("cli; hlt");
}

#endif
