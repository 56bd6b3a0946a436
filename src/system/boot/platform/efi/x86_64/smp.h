// Processor start-up: discovery of the processors at start, their kernel
// stacks before the page tables are built, and the start of the other
// processors after the firmware is left.
#ifndef EFI_X86_64_SMP_H
#define EFI_X86_64_SMP_H

#include <SupportDefs.h>

class Menu;

// Finds the processors and interrupt controllers in the ACPI tables; called
// by efi_main after acpi_init and timer_init.
void smp_init();

// Adds the processor-related safe-mode items to the safe-mode menu.
void smp_add_safemode_menus(Menu* menu);

// First step of the hand-off, while the firmware still runs: applies the
// safe-mode options, maps the local APIC, calibrates its timer and gives
// every other processor a kernel stack (and the start-up code its low
// memory). Everything it allocates gets its kernel address before the page
// tables are built.
void smp_init_other_cpus();

// Starts the other processors on the kernel's page tables, after
// ExitBootServices and before the boot processor enters the kernel. pml4 is
// the physical address of the kernel's PML4, entry the kernel entry point,
// kernelArgs the address of kernel_args. Afterwards cpu_count counts the
// processors that really started.
void smp_boot_other_cpus(phys_addr_t pml4, addr_t entry, addr_t kernelArgs);

#endif
