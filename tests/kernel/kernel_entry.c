/* The entry the loader jumps to, with the kernel_args address and the
   number of the processor. */
#include "test_kernel.h"

void _start(void* kernelArgs, int currentCPU) __attribute__((noreturn));

void
_start(void* kernelArgs, int currentCPU)
{
	kernel_record_start(kernelArgs, currentCPU);
	for (;;)
		__asm__ volatile("cli; hlt");
}
