/* The record itself, the kernel image and the boot modules. */
#include "checks.h"

#include "expectations.h"
#include "kernel_args_layout.h"
#include "klib.h"
#include "paging.h"
#include "report.h"
#include "test_kernel.h"

#define ELF_CLASS_64 2
#define PT_LOAD 1
#define MAX_MODULES 64

/* Hidden symbols the linker defines: the image's first byte and its
   dynamic section, where the code really runs. */
extern const char __ehdr_start[] __attribute__((visibility("hidden")));
extern const char _DYNAMIC[] __attribute__((visibility("hidden")));
extern unsigned long gCounters[];
void _start(void* kernelArgs, int currentCPU);

/* The empty asm hands the symbol's address back in the same register, so the compiler must treat
   the result as unknown. Without it, a comparison with a link-time constant could be folded at
   build time and would say nothing about where the code runs. */
static uint64_t
runtime_address(const void* symbol)
{
	uint64_t address;
	__asm__("" : "=r"(address) : "0"(symbol));
	return address;
}

/* Zero counts as aligned, so a caller that needs a non-empty size has to test for zero itself. */
static int
is_page_aligned(uint64_t value)
{
	return (value & (PAGE_SIZE - 1)) == 0;
}

int
check_args_header(const struct kernel_args* args,
	const struct expectations* expected)
{
	/* The two sizes differ by 12 bytes: the 8-byte ucode_data pointer and the 4-byte size that end
	   the record. A null pointer selects the shorter one. */
	uint32_t size = args->ucode_data != NULL ? KA_SIZE_FULL
		: KA_SIZE_NO_UCODE;
	report_value("args_size", "%u", args->args_size);
	if (args->args_size != size)
		return check_fail("args_size %u, expected %u", args->args_size, size);
	if (args->args_version != 1)
		return check_fail("args_version %u", args->args_version);
	/* Virtual and physical address must be equal, because the record is reached through the plain
	   address the loader passed. */
	if (translate((uint64_t)(uintptr_t)args) != (uint64_t)(uintptr_t)args)
		return check_fail("kernel_args at %#lx is not identity-mapped",
			(uint64_t)(uintptr_t)args);
	report_value("expectations", "%s", expected->found ? "found" : "none");
	return 1;
}

int
check_link_address(const struct kernel_args* args,
	const struct expectations* expected)
{
	(void)args;
	(void)expected;
	/* __ehdr_start is the image's first byte, so it equals KERNEL_BASE exactly when the image runs
	   where it was linked. */
	uint64_t start = runtime_address(__ehdr_start);
	report_value("image_start", "%#lx", start);
	if (start != KERNEL_BASE)
		return check_fail("runs at %#lx, linked at %#lx", start, KERNEL_BASE);
	return 1;
}

static int
check_region(const char* name, const struct ka_elf_region* region)
{
	/* The size is compared with zero first because zero would pass the alignment test. */
	if (region->size == 0 || !is_page_aligned(region->start)
		|| !is_page_aligned(region->size))
		return check_fail("%s region %#lx size %#lx", name, region->start,
			region->size);
	if (!is_mapped(region->start, region->size))
		return check_fail("%s region %#lx is not mapped", name,
			region->start);
	return 1;
}

/* Linear search that returns the first match in table order, or NULL. Both tables must be mapped
   before the call; check_symbols sees to that. */
static const struct elf64_sym*
find_symbol(const struct ka_image* image, const char* name)
{
	const struct elf64_sym* symbols = image->debug_symbols;
	const char* strings = image->debug_string_table;
	for (uint32_t i = 0; i < image->debug_symbol_count; i++) {
		uint32_t offset = symbols[i].st_name;
		/* A name counts only if it starts and ends inside the string table. With 10 bytes of table
		   and offset 7, three bytes remain: a length of 3 means no terminator was found and the
		   entry is skipped, while "ab" has length 2 and is compared. */
		if (offset < image->debug_string_table_size
			&& k_strnlen(strings + offset, image->debug_string_table_size
				- offset) < image->debug_string_table_size - offset
			&& k_streq(strings + offset, name))
			return &symbols[i];
	}
	return NULL;
}

static int
check_symbols(const struct ka_image* image,
	const struct expectations* expected)
{
	report_value("kernel_symbols", "%u", image->debug_symbol_count);
	if (expected->symbols.present
		&& image->debug_symbol_count != expected->symbols.value)
		return check_fail("%u symbols, expected %lu",
			image->debug_symbol_count, expected->symbols.value);
	/* An image without symbols passes here unless the test expected another count; the table
	   pointers are then left alone. */
	if (image->debug_symbol_count == 0)
		return 1;
	if (!is_mapped((uint64_t)(uintptr_t)image->debug_symbols,
			(uint64_t)image->debug_symbol_count * sizeof(struct elf64_sym))
		|| !is_mapped((uint64_t)(uintptr_t)image->debug_string_table,
			image->debug_string_table_size))
		return check_fail("symbol tables are not mapped");
	/* st_value can be compared with the entry directly because check_kernel_image has already
	   required a delta of zero for text and data. */
	const struct elf64_sym* entry = find_symbol(image, "_start");
	if (entry == NULL || entry->st_value != image->e_entry)
		return check_fail("_start is not in the symbol table at the entry");
	return 1;
}

int
check_kernel_image(const struct kernel_args* args,
	const struct expectations* expected)
{
	/* The steps build on each other: the record must be mapped before its fields are read, and the
	   regions must be sound before addresses are compared with them. The symbols come last since
	   they rely on the entry verified here. */
	const struct ka_image* image = args->kernel_image;
	if (image == NULL || !is_mapped((uint64_t)(uintptr_t)image,
			sizeof(*image)))
		return check_fail("kernel_image %#lx is not mapped",
			(uint64_t)(uintptr_t)image);
	/* 16 bytes cover the expected name, which takes 13 characters and a terminator. */
	if (image->name == NULL || !is_mapped((uint64_t)(uintptr_t)image->name, 16)
		|| !k_streq(image->name, "kernel_x86_64"))
		return check_fail("the image is not named kernel_x86_64");
	if (image->elf_class != ELF_CLASS_64)
		return check_fail("elf_class %u", image->elf_class);
	/* check_region has already reported the reason, so no second message is added. */
	if (!check_region("text", &image->text_region)
		|| !check_region("data", &image->data_region))
		return 0;
	const struct ka_elf_region* text = &image->text_region;
	const struct ka_elf_region* data = &image->data_region;
	if (text->start != KERNEL_BASE || text->delta != 0 || data->delta != 0)
		return check_fail("text at %#lx delta %ld, data delta %ld",
			text->start, text->delta, data->delta);
	/* gCounters is a writable global, so its running address shows whether the recorded data
	   region is the one in use. The region's end is exclusive. */
	uint64_t counters = runtime_address(gCounters);
	if (counters < data->start || counters >= data->start + data->size)
		return check_fail("data %#lx does not hold its globals", data->start);
	if (image->e_entry != runtime_address((const void*)_start))
		return check_fail("entry %#lx, _start at %#lx", image->e_entry,
			runtime_address((const void*)_start));
	if (image->dynamic_section.start != runtime_address(_DYNAMIC))
		return check_fail("dynamic section %#lx, really at %#lx",
			image->dynamic_section.start, runtime_address(_DYNAMIC));
	report_value("kernel_text", "%#lx %#lx", text->start, text->size);
	report_value("kernel_data", "%#lx %#lx", data->start, data->size);
	report_value("kernel_entry", "%#lx", image->e_entry);
	return check_symbols(image, expected);
}

/* Pointers the loader relocated by two different kinds of relocation
   agree, and all of them point into the image. */
int
check_relocations(const struct kernel_args* args,
	const struct expectations* expected)
{
	(void)expected;
	const struct ka_image* image = args->kernel_image;
	/* The span runs from the start of text to the end of data, so it assumes that text lies below
	   data; a gap between the two counts as inside. */
	uint64_t start = image->text_region.start;
	uint64_t end = image->data_region.start + image->data_region.size;
	for (unsigned long i = 0; i < gRelocationTableSize; i++) {
		uint64_t value = runtime_address(gRelocationTable[i]);
		if (value < start || value >= end)
			return check_fail("entry %lu = %#lx lies outside the image", i,
				value);
	}
	/* These indexes depend on the order of gRelocationTable: its first two entries must stay
	   &gStartRecord and &gCounters[2]. */
	if (gRelocationTable[0] != (void*)&gStartRecord
		|| gRelocationTable[1] != (void*)&gCounters[2])
		return check_fail("absolute and GOT relocations disagree");
	return 1;
}

/* FNV-1a over the file bytes of every loadable segment, in header order:
   what the tests compute from the module file. */
static int
module_checksum(const struct ka_image* image, uint32_t* checksum)
{
	/* The program headers are read from memory, not from a file. e_phoff is a file offset, so
	   adding it to the text start works when that region begins with the file's first byte. */
	uint64_t base = image->text_region.start;
	/* The entry size must equal the struct's 56 bytes, or indexing headers[] would step to the
	   wrong places. */
	if (image->e_phentsize != sizeof(struct elf64_phdr)
		|| !is_mapped(base + image->e_phoff, (uint64_t)image->e_phnum
			* sizeof(struct elf64_phdr)))
		return 0;
	const struct elf64_phdr* headers = (const struct elf64_phdr*)(uintptr_t)
		(base + image->e_phoff);
	uint32_t hash = FNV1A32_START;
	for (unsigned i = 0; i < image->e_phnum; i++) {
		if (headers[i].p_type != PT_LOAD)
			continue;
		/* p_vaddr is a link address and the text delta moves it to where the module was loaded.
		   The one delta serves all segments, and a negative one works because the unsigned sum
		   wraps. */
		uint64_t address = headers[i].p_vaddr + image->text_region.delta;
		/* p_filesz is used rather than p_memsz, since the zero-filled tail of a segment has no
		   bytes in the file. */
		if (!is_mapped(address, headers[i].p_filesz))
			return 0;
		hash = fnv1a32(hash, (const void*)(uintptr_t)address,
			headers[i].p_filesz);
	}
	*checksum = hash;
	return 1;
}

/* Returns the first entry with this name, or NULL. Expected names are cut to 31 characters when
   read, so a longer module name finds no match. */
static const struct expected_module*
find_expected_module(const struct expectations* expected, const char* name)
{
	for (unsigned i = 0; i < expected->module_count; i++) {
		if (k_streq(expected->modules[i].name, name))
			return &expected->modules[i];
	}
	return NULL;
}

int
check_modules(const struct kernel_args* args,
	const struct expectations* expected)
{
	unsigned count = 0;
	for (const struct ka_image* image = args->module_images; image != NULL;
			image = image->next) {
		/* Counting before the record is read bounds the walk: a list that loops back on itself
		   fails at entry 65. The mapping test must come before any field, including next, is used. */
		if (++count > MAX_MODULES || !is_mapped((uint64_t)(uintptr_t)image,
				sizeof(*image)))
			return check_fail("module list broken at entry %u", count);
		if (image->name == NULL || !is_mapped((uint64_t)(uintptr_t)
				image->name, 1))
			return check_fail("module %u has no name", count);
		uint32_t checksum;
		/* The order matters: module_checksum needs a sound text region, and checksum is set only
		   if it succeeds. */
		if (image->elf_class != ELF_CLASS_64 || !check_region("text",
				&image->text_region) || !module_checksum(image, &checksum))
			return check_fail("module %s is not loaded whole", image->name);
		report_value("module", "%s %#x", image->name, checksum);
		/* Without expectations the modules are still validated and reported, just not compared. */
		if (!expected->modules_present)
			continue;
		const struct expected_module* wanted = find_expected_module(expected,
			image->name);
		if (wanted == NULL)
			return check_fail("unexpected module %s", image->name);
		if (wanted->checksum != checksum)
			return check_fail("module %s checksum %#x, the file's %#x",
				image->name, checksum, wanted->checksum);
	}
	report_value("module_count", "%u", count);
	/* The loop rejects modules that were not expected; the count reveals those that are missing. */
	if (expected->modules_present && count != expected->module_count)
		return check_fail("%u modules, expected %u", count,
			expected->module_count);
	return 1;
}
