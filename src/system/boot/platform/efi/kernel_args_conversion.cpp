// The loader-to-kernel address conversion of everything kernel_args
// reaches. Runs before the page tables are built: they map exactly the
// regions that have a kernel address at that moment.
#include "kernel_args_conversion.h"

#include <boot/elf/elf_types.h>
#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <support/status.h>


// Rewrites the pointers in gKernelArgs and in its linked records, in place, from loader to kernel
// addresses. Each field passes through to_kernel_pointer() and this function, which keeps null as
// 0 and panics when the platform knows no kernel address. Nothing marks a pointer as converted, so
// each conversion may run only once, and the loader must not follow a pointer afterwards.
uint64
kernel_address_of(const void* address, const char* what)
{
	if (address == nullptr)
		return 0;
	uint64 result;
	if (platform_bootloader_address_to_kernel_address((void*)address, &result)
			!= STATUS_OK) {
		panic("Unable to convert %s at %#lx to a kernel address\n", what,
			(unsigned long)(addr_t)address);
	}
	return result;
}


// The record itself is reached by its loader address. Its link is overwritten here, so a caller
// walking a list must read next beforehand.
void
convert_preloaded_image(preloaded_image* image)
{
	image->next = to_kernel_pointer(image->next, "image link");
	image->name = to_kernel_pointer(image->name, "image name");
	image->debug_string_table = to_kernel_pointer(image->debug_string_table,
		"image string table");
	// Only a 64-bit record has the fields below; the cast is valid only after this check.
	if (image->elf_class != ELFCLASS64)
		return;

	preloaded_elf64_image* elf = static_cast<preloaded_elf64_image*>(image);
	elf->syms = to_kernel_pointer(elf->syms, "image symbols");
	elf->rel = to_kernel_pointer(elf->rel, "image relocations");
	elf->rela = to_kernel_pointer(elf->rela, "image relocations");
	elf->pltrel = to_kernel_pointer(elf->pltrel, "image relocations");
	elf->debug_symbols = to_kernel_pointer(elf->debug_symbols,
		"image debug symbols");
}


void
convert_kernel_args_buffers()
{
	// Only the pointers are changed here, not the data they lead to.
	gKernelArgs.boot_volume = to_kernel_pointer(gKernelArgs.boot_volume,
		"boot volume");
	gKernelArgs.display_modes = to_kernel_pointer(gKernelArgs.display_modes,
		"display modes");
	gKernelArgs.display_info = to_kernel_pointer(gKernelArgs.display_info,
		"display info");
	gKernelArgs.debug_output = to_kernel_pointer(gKernelArgs.debug_output,
		"debug output");
	gKernelArgs.boot_splash = to_kernel_pointer(gKernelArgs.boot_splash,
		"boot splash");
}


void
convert_kernel_args_images()
{
	preloaded_image* kernel = gKernelArgs.kernel_image;
	if (kernel != nullptr)
		convert_preloaded_image(kernel);
	// Replaced last, from the local copy, once the record behind it has been converted.
	gKernelArgs.kernel_image = to_kernel_pointer(kernel, "kernel image");

	// The links are followed by their loader addresses, read before each
	// record is converted.
	preloaded_image* image = gKernelArgs.module_images;
	gKernelArgs.module_images = to_kernel_pointer(image, "module list");
	// For a list A, B: B's loader address is read, A is converted, then B is handled the same way.
	// An empty list skips the loop.
	while (image != nullptr) {
		preloaded_image* next = image->next;
		convert_preloaded_image(image);
		image = next;
	}
}


void
convert_kernel_args_settings()
{
	driver_settings_file* file = gKernelArgs.driver_settings_files;
	gKernelArgs.driver_settings_files = to_kernel_pointer(file,
		"settings list");
	// Same walk as for the modules: the local next keeps the loader address while the record's own
	// link is replaced.
	while (file != nullptr) {
		driver_settings_file* next = file->next;
		file->next = to_kernel_pointer(next, "settings link");
		file->text = to_kernel_pointer(file->text, "settings text");
		file = next;
	}
}
