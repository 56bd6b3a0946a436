// The x86-64 relocation types the kernel image uses. Only RELA tables exist
// on this processor.
#include <boot/elf/elf.h>

#include <stdio.h>
#include <string.h>
#include <support/status.h>


// Applies the relocation tables of a preloaded 64-bit ELF image. A RELA table is walked in order:
// each entry yields a place in the image and a value, which go to the boot_elf setters. The first
// entry that fails ends the walk and its status is returned, with the earlier entries already
// applied. A REL table is refused with an error.
status_t
boot_arch_elf_relocate_rel(preloaded_elf64_image* image,
	const Elf64_Rel* entries, int32 length)
{
	(void)image;
	(void)entries;
	(void)length;
	dprintf("arch_elf_relocate_rel: not supported on x86_64\n");
	return STATUS_ERROR;
}


static status_t
apply_rela(preloaded_elf64_image* image, const Elf64_Rela& entry)
{
	uint32 type = elf64_r_type(entry.r_info);
	uint32 symbolIndex = elf64_r_sym(entry.r_info);
	int64 delta = image->text_region.delta;

	// Symbol index 0 means no symbol in ELF: the value stays 0 and no lookup is made.
	uint64 symbolValue = 0;
	if (symbolIndex != 0) {
		Elf64_Sym symbol;
		status_t status = boot_elf_get_symbol(image, symbolIndex, &symbol);
		if (status != STATUS_OK)
			return status;
		status = boot_elf_resolve_symbol(image, &symbol, &symbolValue);
		if (status != STATUS_OK)
			return status;
	}

	uint64 addend = (uint64)entry.r_addend;
	// A delta of 0x200000 and an offset of 0x1000 give 0x201000. A negative delta works too, as
	// the unsigned sum wraps.
	uint64 place = delta + entry.r_offset;

	switch (type) {
		case R_X86_64_NONE:
			return STATUS_OK;
		case R_X86_64_64:
		case R_X86_64_GLOB_DAT:
		case R_X86_64_JUMP_SLOT:
			return boot_elf64_set_relocation(image, place,
				symbolValue + addend);
		case R_X86_64_PC32:
		{
			// A displacement that does not fit would silently point
			// elsewhere.
			int64 value = (int64)(symbolValue + addend - place);
			// A target of 0x1000 seen from place 0x3000 gives -0x2000, stored as 0xffffe000.
			if (value < INT32_MIN || value > INT32_MAX)
				return STATUS_BAD_DATA;
			return boot_elf32_set_relocation(image, place, (uint32)value);
		}
		case R_X86_64_RELATIVE:
			return boot_elf64_set_relocation(image, place, delta + addend);
		default:
			dprintf("arch_elf_relocate_rela: unhandled relocation type %d\n",
				(int)type);
			return STATUS_BAD_DATA;
	}
}


status_t
boot_arch_elf_relocate_rela(preloaded_elf64_image* image,
	const Elf64_Rela* entries, int32 length)
{
	int32 count = length / (int32)sizeof(Elf64_Rela);
	for (int32 i = 0; i < count; i++) {
		// The table lies in image memory, with no alignment promised.
		Elf64_Rela entry;
		memcpy(&entry, (const uint8*)entries + i * sizeof(Elf64_Rela),
			sizeof(entry));
		status_t status = apply_rela(image, entry);
		if (status != STATUS_OK)
			return status;
	}
	return STATUS_OK;
}
