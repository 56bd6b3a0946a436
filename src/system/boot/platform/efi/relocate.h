// The image's own relocation at entry.
#ifndef EFI_RELOCATE_H
#define EFI_RELOCATE_H

#include "protocols/efi_types.h"

// One entry of the ELF dynamic section.
struct elf64_dyn {
	int64 d_tag;
	uint64 d_val;
};

// One ELF64 relocation with addend.
struct elf64_rela {
	uint64 r_offset;
	uint64 r_info;
	int64 r_addend;
};

enum {
	kDynamicNull = 0,
	kDynamicRela = 7,
	kDynamicRelaSize = 8,
	kDynamicRelaEntrySize = 9,
};

static const uint32 kRelocationX86_64Relative = 8;

// Applies the R_X86_64_RELATIVE relocations found through `dynamic` to the
// image loaded at `imageBase`. Returns EFI_LOAD_ERROR when the table is
// incomplete or malformed; then nothing has been applied.
extern "C" EFI_STATUS _relocate(addr_t imageBase, const elf64_dyn* dynamic);

#endif
