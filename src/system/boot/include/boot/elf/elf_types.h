// The ELF64 file records the loader reads (x86-64, little-endian).
// Interface header: shared by loader and host code.
#ifndef BOOT_ELF_TYPES_H
#define BOOT_ELF_TYPES_H

#include <SupportDefs.h>

// Mirrors the ELF64 format field by field, so that file bytes can be used as these structures
// without conversion on a little-endian machine. The file header locates the program and section
// header tables; from those a reader reaches segments, symbols and the dynamic entries, which in
// turn locate the relocations. The size assertions at the end guard the strides of these tables.
typedef uint64 Elf64_Addr;
typedef uint64 Elf64_Off;
typedef uint16 Elf64_Half;
typedef uint32 Elf64_Word;
typedef int32 Elf64_Sword;
typedef uint64 Elf64_Xword;
typedef int64 Elf64_Sxword;

enum {
	EI_MAG0 = 0,
	EI_MAG1 = 1,
	EI_MAG2 = 2,
	EI_MAG3 = 3,
	EI_CLASS = 4,
	EI_DATA = 5,
	EI_NIDENT = 16,
};

// The first two are values of e_ident[EI_CLASS], the last of e_ident[EI_DATA], so the repeated 1
// is no conflict.
enum {
	ELFCLASS32 = 1,
	ELFCLASS64 = 2,
	ELFDATA2LSB = 1,
};

struct Elf64_Ehdr {
	uint8 e_ident[EI_NIDENT];
	Elf64_Half e_type;
	Elf64_Half e_machine;
	Elf64_Word e_version;
	Elf64_Addr e_entry;
	Elf64_Off e_phoff;
	Elf64_Off e_shoff;
	Elf64_Word e_flags;
	Elf64_Half e_ehsize;
	Elf64_Half e_phentsize;
	Elf64_Half e_phnum;
	Elf64_Half e_shentsize;
	Elf64_Half e_shnum;
	Elf64_Half e_shstrndx;
};

struct Elf64_Phdr {
	Elf64_Word p_type;
	Elf64_Word p_flags;
	Elf64_Off p_offset;
	Elf64_Addr p_vaddr;
	Elf64_Addr p_paddr;
	Elf64_Xword p_filesz;
	// May exceed p_filesz; the memory beyond the file bytes must read as zero.
	Elf64_Xword p_memsz;
	Elf64_Xword p_align;
};

// Program header types and flags.
enum {
	PT_NULL = 0,
	PT_LOAD = 1,
	PT_DYNAMIC = 2,
	PT_INTERP = 3,
	PT_NOTE = 4,
	PT_PHDR = 6,
	PT_STACK = 0x6474e551,
	PT_ARCH_UNWIND = 0x70000001,
};

enum {
	PF_X = 0x1,
	PF_W = 0x2,
	PF_R = 0x4,
};

struct Elf64_Shdr {
	Elf64_Word sh_name;
	Elf64_Word sh_type;
	Elf64_Xword sh_flags;
	Elf64_Addr sh_addr;
	Elf64_Off sh_offset;
	Elf64_Xword sh_size;
	// For a symbol table, the section index of its string table.
	Elf64_Word sh_link;
	Elf64_Word sh_info;
	Elf64_Xword sh_addralign;
	Elf64_Xword sh_entsize;
};

enum {
	SHT_SYMTAB = 2,
	SHT_STRTAB = 3,
};

struct Elf64_Sym {
	Elf64_Word st_name;
	uint8 st_info;
	uint8 st_other;
	Elf64_Half st_shndx;
	Elf64_Addr st_value;
	Elf64_Xword st_size;
};

enum {
	SHN_UNDEF = 0,
	SHN_ABS = 0xfff1,
	SHN_COMMON = 0xfff2,
};

// Without an addend field, the addend is the value already stored at the place to relocate.
struct Elf64_Rel {
	Elf64_Addr r_offset;
	Elf64_Xword r_info;
};

struct Elf64_Rela {
	Elf64_Addr r_offset;
	Elf64_Xword r_info;
	Elf64_Sxword r_addend;
};

// An info of 0x500000007 splits into symbol 5 and type 7, R_X86_64_JUMP_SLOT.
static inline uint32 elf64_r_sym(Elf64_Xword info) { return info >> 32; }
static inline uint32 elf64_r_type(Elf64_Xword info) { return (uint32)info; }

struct Elf64_Dyn {
	Elf64_Sxword d_tag;
	// A number or an address, depending on d_tag.
	Elf64_Xword d_val;
};

// Dynamic section tags.
enum {
	DT_NULL = 0,
	DT_PLTRELSZ = 2,
	DT_SYMTAB = 6,
	DT_RELA = 7,
	DT_RELASZ = 8,
	DT_REL = 17,
	DT_RELSZ = 18,
	// Its value is DT_REL or DT_RELA and gives the entry format of the table at DT_JMPREL.
	DT_PLTREL = 20,
	DT_JMPREL = 23,
};

// x86-64 relocation types.
enum {
	R_X86_64_NONE = 0,
	R_X86_64_64 = 1,
	R_X86_64_PC32 = 2,
	R_X86_64_GLOB_DAT = 6,
	R_X86_64_JUMP_SLOT = 7,
	R_X86_64_RELATIVE = 8,
};

static_assert(sizeof(Elf64_Ehdr) == 64, "ELF header");
static_assert(sizeof(Elf64_Phdr) == 56, "program header");
static_assert(sizeof(Elf64_Shdr) == 64, "section header");
static_assert(sizeof(Elf64_Sym) == 24, "symbol");
static_assert(sizeof(Elf64_Rela) == 24, "RELA entry");
static_assert(sizeof(Elf64_Dyn) == 16, "dynamic entry");

#endif
