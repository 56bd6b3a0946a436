// The record of one loaded ELF image, read by the kernel: byte-packed, no
// padding anywhere. Pointer fields hold loader addresses until the hand-off
// converts them; the region and dynamic-section addresses are kernel
// addresses from the start. Interface header.
#ifndef BOOT_PRELOADED_IMAGE_H
#define BOOT_PRELOADED_IMAGE_H

#include <SupportDefs.h>
#include <boot/memory/address_range.h>
#include <boot/elf/elf_types.h>

struct Elf64_Sym;

#pragma pack(push, 1)

struct elf_region {
	int32 id;			// not written by the loader
	uint64 start;		// kernel address, page-aligned
	uint64 size;		// multiple of the page size
	int64 delta;		// actual start minus link start
};

// The part common to every image class.
struct preloaded_image {
	preloaded_image* next;
	char* name;
	uint8 elf_class;
	address_range dynamic_section;
	char* debug_string_table;
	uint32 debug_symbol_count;
	uint32 debug_string_table_size;
	uint64 inode;
	uint8 reserved[5];	// not written by the loader
};

struct preloaded_elf64_image : preloaded_image {
	Elf64_Ehdr elf_header;
	elf_region text_region;
	elf_region data_region;
	Elf64_Sym* syms;
	void* rel;
	uint64 rel_len;
	void* rela;
	uint64 rela_len;
	void* pltrel;
	uint64 pltrel_len;
	uint64 pltrel_type;
	Elf64_Sym* debug_symbols;
};

#pragma pack(pop)

static_assert(sizeof(elf_region) == 28, "elf_region size");
static_assert(offsetof(elf_region, id) == 0x00, "layout");
static_assert(offsetof(elf_region, start) == 0x04, "layout");
static_assert(offsetof(elf_region, size) == 0x0c, "layout");
static_assert(offsetof(elf_region, delta) == 0x14, "layout");

static_assert(sizeof(preloaded_image) == 0x3e, "preloaded_image size");
static_assert(sizeof(preloaded_elf64_image) == 254,
	"preloaded_elf64_image size");

// The derived record is not standard-layout, but it has no virtual parts,
// so its offsets are well defined for the compiler.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(preloaded_elf64_image, next) == 0x00, "layout");
static_assert(offsetof(preloaded_elf64_image, name) == 0x08, "layout");
static_assert(offsetof(preloaded_elf64_image, elf_class) == 0x10, "layout");
static_assert(offsetof(preloaded_elf64_image, dynamic_section) == 0x11,
	"layout");
static_assert(offsetof(preloaded_elf64_image, debug_string_table) == 0x21,
	"layout");
static_assert(offsetof(preloaded_elf64_image, debug_symbol_count) == 0x29,
	"layout");
static_assert(offsetof(preloaded_elf64_image, debug_string_table_size)
	== 0x2d, "layout");
static_assert(offsetof(preloaded_elf64_image, inode) == 0x31, "layout");
static_assert(offsetof(preloaded_elf64_image, reserved) == 0x39, "layout");
static_assert(offsetof(preloaded_elf64_image, elf_header) == 0x3e, "layout");
static_assert(offsetof(preloaded_elf64_image, text_region) == 0x7e,
	"layout");
static_assert(offsetof(preloaded_elf64_image, data_region) == 0x9a,
	"layout");
static_assert(offsetof(preloaded_elf64_image, syms) == 0xb6, "layout");
static_assert(offsetof(preloaded_elf64_image, rel) == 0xbe, "layout");
static_assert(offsetof(preloaded_elf64_image, rel_len) == 0xc6, "layout");
static_assert(offsetof(preloaded_elf64_image, rela) == 0xce, "layout");
static_assert(offsetof(preloaded_elf64_image, rela_len) == 0xd6, "layout");
static_assert(offsetof(preloaded_elf64_image, pltrel) == 0xde, "layout");
static_assert(offsetof(preloaded_elf64_image, pltrel_len) == 0xe6,
	"layout");
static_assert(offsetof(preloaded_elf64_image, pltrel_type) == 0xee,
	"layout");
static_assert(offsetof(preloaded_elf64_image, debug_symbols) == 0xf6,
	"layout");
#pragma GCC diagnostic pop

#endif
