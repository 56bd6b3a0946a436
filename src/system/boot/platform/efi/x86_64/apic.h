// Registers of the local APIC, reached at its physical address (the
// firmware's and the kernel's identity maps both cover it).
#ifndef EFI_X86_64_APIC_H
#define EFI_X86_64_APIC_H

#include <SupportDefs.h>
#include <boot/kernel_args.h>

static const uint32 kApicErrorStatus = 0x280;
static const uint32 kApicCommandLow = 0x300;
static const uint32 kApicCommandHigh = 0x310;
static const uint32 kApicTimerVector = 0x320;
static const uint32 kApicTimerInitialCount = 0x380;
static const uint32 kApicTimerCurrentCount = 0x390;
static const uint32 kApicTimerDivide = 0x3e0;

static const uint32 kApicDeliveryPending = 1 << 12;


static inline volatile uint32*
apic_register(uint32 offset)
{
	return (volatile uint32*)(addr_t)(
		gKernelArgs.arch_data.local_apic_physical + offset);
}


static inline uint32
apic_read(uint32 offset)
{
	return *apic_register(offset);
}


static inline void
apic_write(uint32 offset, uint32 value)
{
	*apic_register(offset) = value;
}

#endif
