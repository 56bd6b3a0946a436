// The hand-off to the kernel: the processors' start-up data, the log copy,
// the GDT, every kernel-visible pointer converted, the boot stack; then the
// architecture leaves the firmware and jumps.
#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <stdio.h>
#include <support/status.h>

#include "debug_log.h"
#include "efi_platform.h"
#include "kernel_args_conversion.h"
#include "kernel_image.h"
#include "x86_64/arch_start.h"
#include "x86_64/gdt.h"
#include "x86_64/smp.h"

// Takes the loader from a loaded kernel image to the jump into it. The steps share gKernelArgs,
// and their order matters: its pointers are converted before the boot stack is added, and the
// quirks run while boot services can still be called. arch_start_kernel comes last.
static const size_t kKernelStackSize = 0x5000;


static void
allocate_boot_stack()
{
	void* stack = nullptr;
	if (platform_allocate_region(&stack, kKernelStackSize, kRegionData, false)
			!= STATUS_OK)
		panic("Unabled to allocate a stack");
	// Stored as a kernel address at once, because the conversion calls have already run by now.
	uint64 start = kernel_address_of(stack, "the kernel stack");
	gKernelArgs.cpu_stacks[0].start = start;
	gKernelArgs.cpu_stacks[0].size = kKernelStackSize;
	dprintf("Kernel stack at %#lx\n", (unsigned long)start);
}


void
platform_start_kernel()
{
	smp_init_other_cpus();

	preloaded_elf64_image* image = kernel_image_to_start();
	dprintf("kernel:\n");
	dprintf("  text: %#lx, %#lx\n", (unsigned long)image->text_region.start,
		(unsigned long)image->text_region.size);
	dprintf("  data: %#lx, %#lx\n", (unsigned long)image->data_region.start,
		(unsigned long)image->data_region.size);
	// Copied before the conversions, so the final jump does not depend on reading the image record
	// afterwards.
	uint64 entry = image->elf_header.e_entry;
	dprintf("  entry: %#lx\n", (unsigned long)entry);

	debug_cleanup();
	arch_mmu_init();

	convert_kernel_args_buffers();
	arch_convert_kernel_args();
	convert_kernel_args_images();
	convert_kernel_args_settings();

	allocate_boot_stack();
	quirks_init();

	arch_start_kernel(entry);
}
