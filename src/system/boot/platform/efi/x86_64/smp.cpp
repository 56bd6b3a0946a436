// Processor start-up. Until discovery finds more, the loader runs and
// enters the kernel on the boot processor alone.
#include <boot/kernel_args.h>

#include "smp.h"


void
smp_init()
{
	// Only the boot processor: cpu_count stays 1 (set by cpu_init).
}


void
smp_add_safemode_menus(Menu*)
{
}


void
smp_init_other_cpus()
{
}


void
smp_boot_other_cpus(phys_addr_t, addr_t, addr_t)
{
	if (gKernelArgs.cpu_count <= 1)
		return;
}
