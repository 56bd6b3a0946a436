/* The records the loader hands to the kernel, as this kernel reads them:
   byte offsets of the fields it checks. The loader's own definitions are
   C++; these are the kernel's independent view of the same layout. */
#ifndef KERNEL_ARGS_LAYOUT_H
#define KERNEL_ARGS_LAYOUT_H

#include <stddef.h>
#include <stdint.h>

#define KA_SIZE_FULL		3744
/* 3732 is 0xe94, the offset of ucode_data, so the shorter record ends just before that field. */
#define KA_SIZE_NO_UCODE	3732
#define KA_MAX_CPUS			64

struct __attribute__((packed)) ka_range {
	uint64_t start;
	uint64_t size;
};

/* Packing puts start right after the 4-byte id and makes the record 28 bytes; natural alignment
   would pad it to 32. */
struct __attribute__((packed)) ka_elf_region {
	int32_t id;
	uint64_t start;
	uint64_t size;
	int64_t delta;
};

/* Packed because many fields sit at odd offsets: elf_class takes one byte, so dynamic_section
   starts at byte 17. Adding, removing or resizing a field shifts all that follow. */
struct __attribute__((packed)) ka_image {
	struct ka_image* next;
	const char* name;
	uint8_t elf_class;
	struct ka_range dynamic_section;
	const char* debug_string_table;
	uint32_t debug_symbol_count;
	uint32_t debug_string_table_size;
	uint64_t inode;
	/* These bytes keep the 64-byte ELF header at offset 62, with the text region following at 126. */
	uint8_t reserved[5];
	/* ELF64 header */
	uint8_t e_ident[16];
	uint16_t e_type;
	uint16_t e_machine;
	uint32_t e_version;
	uint64_t e_entry;
	uint64_t e_phoff;
	uint64_t e_shoff;
	uint32_t e_flags;
	uint16_t e_ehsize;
	uint16_t e_phentsize;
	uint16_t e_phnum;
	uint16_t e_shentsize;
	uint16_t e_shnum;
	uint16_t e_shstrndx;
	struct ka_elf_region text_region;
	struct ka_elf_region data_region;
	void* syms;
	void* rel;
	uint64_t rel_len;
	void* rela;
	uint64_t rela_len;
	void* pltrel;
	uint64_t pltrel_len;
	uint64_t pltrel_type;
	/* An array of struct elf64_sym with debug_symbol_count entries, whose names lie in
	   debug_string_table. */
	const void* debug_symbols;
};

struct __attribute__((packed)) ka_settings_file {
	struct ka_settings_file* next;
	char name[32];
	const char* text;
	uint32_t text_size;
};

struct __attribute__((packed)) kernel_args {
	uint32_t args_size;
	uint32_t args_version;
	struct ka_image* kernel_image;
	struct ka_image* module_images;
	/* Each range array comes directly after its count, and the checks look at entries below that
	   count. */
	uint32_t physical_memory_count;
	struct ka_range physical_memory[32];
	uint32_t physical_allocated_count;
	struct ka_range physical_allocated[32];
	uint32_t virtual_allocated_count;
	struct ka_range virtual_allocated[32];
	uint32_t kernel_args_range_count;
	struct ka_range kernel_args_ranges[20];
	uint64_t ignored_memory_size;
	uint32_t cpu_count;
	/* Indexed by processor number; cpu_count tells how many entries are in use. */
	struct ka_range cpu_stacks[KA_MAX_CPUS];
	const void* boot_volume;
	uint32_t boot_volume_size;
	struct ka_settings_file* driver_settings_files;
	uint8_t frame_buffer[28];
	void* display_modes;
	uint16_t display_mode_count;
	uint8_t reserved0;
	void* display_info;
	const char* debug_output;
	uint8_t reserved1[8];
	uint32_t debug_output_size;
	uint32_t save_previous_syslog;
	uint8_t keep_debug_syslog;
	/* platform part */
	uint16_t serial_ports[4];
	uint8_t platform_reserved[32];
	/* x86-64 part */
	uint32_t time_conversion_factor;
	uint64_t cpu_clock_speed;
	/* Being 32 bits wide, this field can only name a page table below 4 GiB. The physical
	   addresses of the APICs and the HPET below have the same limit. */
	uint32_t pml4_physical;
	uint64_t pml4_virtual;
	/* Bytes the checks do not read. Their size must stay, as it places kernel_virtual_end at
	   0xc54. */
	uint8_t arch_reserved0[68];
	uint64_t kernel_virtual_end;
	uint8_t arch_reserved1[8];
	uint32_t apic_timer_frequency;
	uint32_t local_apic_physical;
	uint64_t local_apic;
	uint32_t io_apic_physical;
	uint32_t cpu_apic_ids[KA_MAX_CPUS];
	uint32_t cpu_apic_versions[KA_MAX_CPUS];
	uint32_t hpet_physical;
	uint64_t hpet;
	uint64_t acpi_root;
	void* boot_splash;
	const void* ucode_data;
	uint32_t ucode_data_size;
};

/* These assertions stop the build when an edit moves a field, which would otherwise make the
   checks read the wrong bytes of the loader's record. */
_Static_assert(sizeof(struct ka_image) == 254, "image record");
_Static_assert(sizeof(struct ka_settings_file) == 52, "settings record");
_Static_assert(sizeof(struct kernel_args) == KA_SIZE_FULL, "kernel_args");
/* 0x770 is 1904: 24 bytes up to the first count, three lists of 4 + 512, one of 4 + 320, and the 8
   bytes of ignored_memory_size. */
_Static_assert(offsetof(struct kernel_args, cpu_count) == 0x770, "layout");
_Static_assert(offsetof(struct kernel_args, boot_volume) == 0xb74, "layout");
_Static_assert(offsetof(struct kernel_args, debug_output) == 0xbb7, "layout");
_Static_assert(offsetof(struct kernel_args, serial_ports) == 0xbd0, "layout");
_Static_assert(offsetof(struct kernel_args, time_conversion_factor) == 0xbf8,
	"layout");
_Static_assert(offsetof(struct kernel_args, kernel_virtual_end) == 0xc54,
	"layout");
_Static_assert(offsetof(struct kernel_args, cpu_apic_ids) == 0xc78, "layout");
_Static_assert(offsetof(struct kernel_args, hpet) == 0xe7c, "layout");
_Static_assert(offsetof(struct kernel_args, ucode_data) == 0xe94, "layout");

/* Program headers as the image's first page holds them. */
struct elf64_phdr {
	/* No packing is needed here: the fields align naturally and give the 56 bytes that
	   module_checksum compares with e_phentsize. */
	uint32_t p_type;
	uint32_t p_flags;
	uint64_t p_offset;
	uint64_t p_vaddr;
	uint64_t p_paddr;
	uint64_t p_filesz;
	/* May exceed p_filesz; the difference is memory that is zero-filled at load time. */
	uint64_t p_memsz;
	uint64_t p_align;
};

/* Naturally aligned at 24 bytes, which is the step find_symbol takes through the table. st_name is
   an offset into the string table, not a pointer. */
struct elf64_sym {
	uint32_t st_name;
	uint8_t st_info;
	uint8_t st_other;
	uint16_t st_shndx;
	uint64_t st_value;
	uint64_t st_size;
};

#endif
