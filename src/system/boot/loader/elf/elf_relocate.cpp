// Relocation of the kernel image: the dynamic section names the symbol
// table and the relocation tables, which the processor-specific part
// applies. Every table, symbol and store must lie inside the image: a
// malformed image fails with STATUS_BAD_DATA, so that the boot can fall
// back to the menu.
#include <boot/elf/elf.h>

#include <boot/platform.h>
#include <string.h>
#include <support/status.h>


// The image's one allocation [start, end), in kernel addresses.
static bool
image_span(const preloaded_elf64_image* image, uint64* _start, uint64* _end)
{
	const elf_region& text = image->text_region;
	const elf_region& data = image->data_region;
	uint64 textEnd;
	uint64 dataEnd;
	// An end that wraps past 2^64 would make the range checks meaningless, so such an image is
	// refused.
	if (__builtin_add_overflow(text.start, text.size, &textEnd)
		|| __builtin_add_overflow(data.start, data.size, &dataEnd))
		return false;
	*_start = min_c(text.start, data.start);
	*_end = max_c(textEnd, dataEnd);
	return true;
}


// The common gate for addresses taken from the file: tables, symbols and relocation targets pass
// through here before they are touched. The address is a kernel address, and the result is where
// the loader can reach it.
status_t
boot_elf_image_range(const preloaded_elf64_image* image, uint64 address,
	uint64 size, void** _loaderAddress)
{
	uint64 start;
	uint64 end;
	if (!image_span(image, &start, &end))
		return STATUS_BAD_DATA;
	// Comparing with end - address avoids a sum that could wrap. For a span 0x1000-0x5000, 8 bytes
	// at 0x4ff8 just fit, while at 0x4ffc only 4 remain and the range is refused. An address equal
	// to end fails even with size 0.
	if (address < start || address >= end || size > end - address)
		return STATUS_BAD_DATA;
	if (platform_kernel_address_to_bootloader_address(address, _loaderAddress)
			!= STATUS_OK)
		return STATUS_BAD_DATA;
	return STATUS_OK;
}


// Stores a relocated value, only inside the image's own region.
static status_t
store_in_image(preloaded_elf64_image* image, uint64 address,
	const void* value, size_t size)
{
	void* target;
	status_t status = boot_elf_image_range(image, address, size, &target);
	if (status != STATUS_OK)
		return status;
	// Copied bytewise, since a relocation may target an unaligned address.
	memcpy(target, value, size);
	return STATUS_OK;
}


status_t
boot_elf64_set_relocation(preloaded_elf64_image* image, uint64 address,
	uint64 value)
{
	return store_in_image(image, address, &value, sizeof(value));
}


status_t
boot_elf32_set_relocation(preloaded_elf64_image* image, uint64 address,
	uint32 value)
{
	return store_in_image(image, address, &value, sizeof(value));
}


status_t
boot_elf_get_symbol(preloaded_elf64_image* image, uint32 index,
	Elf64_Sym* symbol)
{
	// syms holds a loader address, but the range check works on kernel addresses, so it is
	// converted back first.
	uint64 table;
	if (image->syms == nullptr
		|| platform_bootloader_address_to_kernel_address(image->syms, &table)
			!= STATUS_OK)
		return STATUS_BAD_DATA;

	// A 32-bit index times 24 bytes fits easily into 64 bits; only adding the table address can
	// wrap, which the next test catches.
	uint64 address = table + (uint64)index * sizeof(Elf64_Sym);
	if (address < table)
		return STATUS_BAD_DATA;
	void* entry;
	status_t status = boot_elf_image_range(image, address, sizeof(Elf64_Sym),
		&entry);
	if (status != STATUS_OK)
		return status;
	memcpy(symbol, entry, sizeof(Elf64_Sym));
	return STATUS_OK;
}


status_t
boot_elf_resolve_symbol(preloaded_elf64_image* image, const Elf64_Sym* symbol,
	uint64* _value)
{
	// Absolute symbols keep their value, while those defined in a section move with the image:
	// st_value 0x201500 with a delta of 0x80000000 gives 0x80201500. Undefined symbols get their
	// own status, so a caller can tell them from other errors.
	switch (symbol->st_shndx) {
		case SHN_ABS:
			*_value = symbol->st_value;
			return STATUS_OK;
		case SHN_COMMON:
			return STATUS_ERROR;
		case SHN_UNDEF:
			return STATUS_MISSING_SYMBOL;
		default:
			*_value = symbol->st_value + image->text_region.delta;
			return STATUS_OK;
	}
}


namespace {

// What the dynamic section says, in kernel addresses (moved by the delta).
struct dynamic_tables {
	// Presence has its own flag because an address of 0 would not show it reliably: the delta has
	// already been added to the stored value.
	bool has_symbols;
	uint64 symbols;
	bool has_rel;
	uint64 rel;
	uint64 rel_length;
	bool has_rela;
	uint64 rela;
	uint64 rela_length;
	bool has_pltrel;
	uint64 pltrel;
	uint64 pltrel_length;
	uint64 pltrel_type;
};

}


static status_t
read_dynamic_section(preloaded_elf64_image* image, dynamic_tables& tables)
{
	void* section;
	status_t status = boot_elf_image_range(image, image->dynamic_section.start,
		image->dynamic_section.size, &section);
	if (status != STATUS_OK)
		return status;

	// A negative delta becomes a large unsigned number, and the additions below wrap to the right
	// address.
	uint64 delta = image->text_region.delta;
	// A trailing partial entry is ignored: 424 bytes hold 26 entries of 16 bytes, with 8 left
	// over.
	uint64 count = image->dynamic_section.size / sizeof(Elf64_Dyn);
	for (uint64 i = 0; i < count; i++) {
		Elf64_Dyn entry;
		memcpy(&entry, (uint8*)section + i * sizeof(Elf64_Dyn), sizeof(entry));
		switch (entry.d_tag) {
			// Ends the list early. A section without this terminator is accepted too, as count
			// bounds the loop.
			case DT_NULL:
				return STATUS_OK;
			case DT_PLTRELSZ:
				// Lengths and types are stored as they are; only addresses get the delta.
				tables.pltrel_length = entry.d_val;
				break;
			case DT_SYMTAB:
				tables.has_symbols = true;
				tables.symbols = delta + entry.d_val;
				break;
			case DT_RELA:
				tables.has_rela = true;
				tables.rela = delta + entry.d_val;
				break;
			case DT_RELASZ:
				tables.rela_length = entry.d_val;
				break;
			case DT_REL:
				tables.has_rel = true;
				tables.rel = delta + entry.d_val;
				break;
			case DT_RELSZ:
				tables.rel_length = entry.d_val;
				break;
			case DT_PLTREL:
				tables.pltrel_type = entry.d_val;
				break;
			case DT_JMPREL:
				tables.has_pltrel = true;
				tables.pltrel = delta + entry.d_val;
				break;
		}
	}
	return STATUS_OK;
}


// A relocation table inside the image; its length must fit the 32-bit
// length the processor-specific part takes.
static status_t
map_table(preloaded_elf64_image* image, uint64 address, uint64 length,
	void** _table)
{
	if (length > INT32_MAX)
		return STATUS_BAD_DATA;
	return boot_elf_image_range(image, address, length, _table);
}


static status_t
map_tables(preloaded_elf64_image* image, const dynamic_tables& tables)
{
	// The record is packed: results go through aligned locals.
	void* symbols;
	// Checks just the first symbol, because the tags read here give no symbol count.
	// boot_elf_get_symbol() checks the entry it is asked for.
	status_t status = boot_elf_image_range(image, tables.symbols,
		sizeof(Elf64_Sym), &symbols);
	if (status != STATUS_OK)
		return status;
	image->syms = (Elf64_Sym*)symbols;

	void* table;
	if (tables.has_rel) {
		status = map_table(image, tables.rel, tables.rel_length, &table);
		if (status != STATUS_OK)
			return status;
		image->rel = table;
		image->rel_len = tables.rel_length;
	}
	if (tables.has_pltrel) {
		status = map_table(image, tables.pltrel, tables.pltrel_length, &table);
		if (status != STATUS_OK)
			return status;
		image->pltrel = table;
		image->pltrel_len = tables.pltrel_length;
	}
	// Stays 0 without a DT_PLTREL entry, and elf_relocate_image() then treats the table as Rela.
	image->pltrel_type = tables.pltrel_type;
	if (tables.has_rela) {
		status = map_table(image, tables.rela, tables.rela_length, &table);
		if (status != STATUS_OK)
			return status;
		image->rela = table;
		image->rela_len = tables.rela_length;
	}
	return STATUS_OK;
}


static void
clear_tables(preloaded_elf64_image* image)
{
	image->syms = nullptr;
	image->rel = nullptr;
	image->rel_len = 0;
	image->rela = nullptr;
	image->rela_len = 0;
	image->pltrel = nullptr;
	image->pltrel_len = 0;
	image->pltrel_type = 0;
}


status_t
elf_relocate_image(preloaded_image* _image)
{
	if (_image->elf_class != ELFCLASS64)
		return STATUS_ERROR;
	preloaded_elf64_image* image = static_cast<preloaded_elf64_image*>(_image);

	// Done before the first exit that can follow, so a failure leaves no stale table pointers in
	// the record.
	clear_tables(image);
	if (image->dynamic_section.start == 0)
		return STATUS_ERROR;

	// Zeroed, so a table whose length entry is absent has length 0 and one without an address
	// entry is skipped.
	dynamic_tables tables = {};
	status_t status = read_dynamic_section(image, tables);
	if (status != STATUS_OK)
		return status;
	if (!tables.has_symbols)
		return STATUS_ERROR;
	status = map_tables(image, tables);
	// map_tables() fills the record step by step and may stop halfway; this removes what it has
	// set.
	if (status != STATUS_OK) {
		clear_tables(image);
		return status;
	}

	// Relocations are written straight into the loaded image. If one of the tables fails, earlier
	// stores remain, so the image must not be used after an error.
	if (image->rel != nullptr) {
		status = boot_arch_elf_relocate_rel(image, (const Elf64_Rel*)image->rel,
			(int32)image->rel_len);
		if (status != STATUS_OK)
			return status;
	}

	if (image->pltrel != nullptr) {
		// The two formats differ in entry size, 16 bytes for Rel and 24 for Rela with its explicit
		// addend, so the wrong choice would misread the whole table.
		if (image->pltrel_type == DT_REL) {
			status = boot_arch_elf_relocate_rel(image,
				(const Elf64_Rel*)image->pltrel, (int32)image->pltrel_len);
		} else {
			status = boot_arch_elf_relocate_rela(image,
				(const Elf64_Rela*)image->pltrel, (int32)image->pltrel_len);
		}
		if (status != STATUS_OK)
			return status;
	}

	if (image->rela != nullptr) {
		return boot_arch_elf_relocate_rela(image,
			(const Elf64_Rela*)image->rela, (int32)image->rela_len);
	}
	return STATUS_OK;
}
