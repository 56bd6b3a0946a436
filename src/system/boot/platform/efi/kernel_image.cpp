// Checks of the kernel image record before the hand-off.
#include "kernel_image.h"

#include <boot/elf/elf_types.h>
#include <boot/kernel_args.h>
#include <boot/platform.h>


preloaded_elf64_image*
kernel_image_to_start()
{
	preloaded_image* image = gKernelArgs.kernel_image;
	if (image == nullptr)
		panic("No kernel image to start");
	// The ELF loader refuses 32-bit images, so no such record exists.
	if (image->elf_class == ELFCLASS32)
		panic("32-bit kernels are not supported");
	if (image->elf_class != ELFCLASS64)
		panic("Unknown kernel format! Not 32-bit or 64-bit!");

	// The entry comes from the file: one outside the loaded text would
	// send the processor into unmapped memory after the firmware is gone.
	preloaded_elf64_image* kernel = static_cast<preloaded_elf64_image*>(image);
	uint64 entry = kernel->elf_header.e_entry;
	uint64 textStart = kernel->text_region.start;
	uint64 textSize = kernel->text_region.size;
	if (entry < textStart || entry - textStart >= textSize)
		panic("Kernel entry %#lx lies outside its text %#lx - %#lx",
			(unsigned long)entry, (unsigned long)textStart,
			(unsigned long)(textStart + textSize));
	return kernel;
}
