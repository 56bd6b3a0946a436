// Processor set-up before the boot sequence: one processor until the
// processor discovery finds more.
#include <boot/kernel_args.h>

#include "efi_platform.h"


void
cpu_init()
{
	gKernelArgs.cpu_count = 1;
	boot_arch_cpu_init();
}
