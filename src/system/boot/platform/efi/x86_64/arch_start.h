// The x86-64 steps of the hand-off.
#ifndef EFI_X86_64_ARCH_START_H
#define EFI_X86_64_ARCH_START_H

#include <SupportDefs.h>

// Converts the microcode, local APIC and HPET addresses for the kernel.
void arch_convert_kernel_args();

// Leaves the firmware and enters the kernel at `entry`; never returns.
LOADER_NORETURN void arch_start_kernel(uint64 entry);

// Switches to the kernel's page tables and GDT, and calls
// entry(&gKernelArgs, 0) on the stack below stackTop with interrupts off.
extern "C" LOADER_NORETURN void arch_enter_kernel(uint64 pml4, uint64 entry,
	uint64 stackTop);

#endif
