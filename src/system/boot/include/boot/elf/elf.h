// Loading ELF64 images (the kernel and its boot modules) into kernel
// memory, and relocating the kernel. Interface header.
#ifndef BOOT_ELF_H
#define BOOT_ELF_H

#include <SupportDefs.h>
#include <boot/elf/elf_types.h>
#include <boot/preloaded_image.h>

class Directory;

// Reads the "load_symbols" setting of the "kernel" settings.
void elf_init();

// Loads the image behind `fd` into a new record (in no list yet).
status_t elf_load_image(int fd, preloaded_image** _image);

// Loads a module and puts it at the front of gKernelArgs.module_images,
// unless the same file is already there. `volume` names the file system
// `directory` belongs to (inode numbers are unique only within one); images
// are compared by volume and inode.
status_t elf_load_image(Directory* directory, const char* name,
	const void* volume = nullptr);

// Applies the image's dynamic relocations (REL, PLT, then RELA).
status_t elf_relocate_image(preloaded_image* image);

// Whether symbol tables are copied for the kernel debugger.
void elf_set_load_symbols(bool load);
bool elf_load_symbols();

// Relocation helpers shared with the processor-specific part.
status_t boot_elf_resolve_symbol(preloaded_elf64_image* image,
	const Elf64_Sym* symbol, uint64* _value);
// Copies symbol `index` of the image's dynamic symbol table; STATUS_BAD_DATA
// when the entry lies outside the image.
status_t boot_elf_get_symbol(preloaded_elf64_image* image, uint32 index,
	Elf64_Sym* symbol);
// Stores at a kernel address inside the image; STATUS_BAD_DATA elsewhere.
status_t boot_elf64_set_relocation(preloaded_elf64_image* image,
	uint64 address, uint64 value);
status_t boot_elf32_set_relocation(preloaded_elf64_image* image,
	uint64 address, uint32 value);
// The loader address of [address, address + size), a kernel address range
// that must lie inside the image; STATUS_BAD_DATA otherwise.
status_t boot_elf_image_range(const preloaded_elf64_image* image,
	uint64 address, uint64 size, void** _loaderAddress);

// Processor-specific relocation; `length` in bytes.
status_t boot_arch_elf_relocate_rel(preloaded_elf64_image* image,
	const Elf64_Rel* entries, int32 length);
status_t boot_arch_elf_relocate_rela(preloaded_elf64_image* image,
	const Elf64_Rela* entries, int32 length);

#endif
