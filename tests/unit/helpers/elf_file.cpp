// ELF images for tests: parsing and patching.
#include "helpers/elf_file.h"

#include "helpers/memory_volume.h"

namespace test {

// Reads and patches records of an ELF64 image held as one string. Offset methods turn an index
// into a file position, getters copy the record out through Get(), and setters store a changed
// copy through Put(); editing the returned copy alone changes nothing. Searches by type, tag or
// name are linear and give -1 on a miss. No table position is cached, so a patched header takes
// effect on the next call.
std::string
test_image_path(const std::string& name)
{
	return std::string(QUELT_TEST_IMAGE_DIR) + "/" + name;
}


// read_host_file() reports an unreadable file as an empty string, so an empty image counts as
// missing too.
std::string
test_image(const std::string& name)
{
	std::string data = read_host_file(test_image_path(name));
	if (data.empty())
		throw std::runtime_error("test image missing: " + name);
	return data;
}


size_t
ElfFile::ProgramHeaderOffset(int index) const
{
	Elf64_Ehdr header = Header();
	return header.e_phoff + (size_t)index * header.e_phentsize;
}


Elf64_Phdr
ElfFile::ProgramHeader(int index) const
{
	return Get<Elf64_Phdr>(ProgramHeaderOffset(index));
}


void
ElfFile::SetProgramHeader(int index, const Elf64_Phdr& header)
{
	Put(ProgramHeaderOffset(index), header);
}


// A `flags` of 0 skips the flag test. Otherwise the match is by equality, not by mask: asking for
// 5 does not find a header with 7.
int
ElfFile::FindProgramHeader(uint32 type, uint32 flags) const
{
	for (int i = 0; i < Header().e_phnum; i++) {
		Elf64_Phdr header = ProgramHeader(i);
		if (header.p_type == type && (flags == 0 || header.p_flags == flags))
			return i;
	}
	return -1;
}


void
ElfFile::AppendProgramHeader(const Elf64_Phdr& added)
{
	Elf64_Ehdr header = Header();
	std::string table;
	for (int i = 0; i < header.e_phnum; i++) {
		Elf64_Phdr entry = ProgramHeader(i);
		table.append((const char*)&entry, sizeof(entry));
	}
	table.append((const char*)&added, sizeof(added));

	// Pads with zero bytes to a multiple of 8: a size of 1001 becomes 1008, while 1000 stays. The
	// table's offset must be taken after this and before the table is appended.
	fData.resize((fData.size() + 7) & ~(size_t)7);
	header.e_phoff = fData.size();
	header.e_phnum++;
	fData += table;
	// Until this write the image still points to the old table, whose bytes stay where they are.
	SetHeader(header);
}


Elf64_Shdr
ElfFile::SectionHeader(int index) const
{
	Elf64_Ehdr header = Header();
	return Get<Elf64_Shdr>(header.e_shoff + (size_t)index * sizeof(Elf64_Shdr));
}


void
ElfFile::SetSectionHeader(int index, const Elf64_Shdr& section)
{
	Elf64_Ehdr header = Header();
	Put(header.e_shoff + (size_t)index * sizeof(Elf64_Shdr), section);
}


int
ElfFile::FindSection(const std::string& name) const
{
	Elf64_Ehdr header = Header();
	Elf64_Shdr names = SectionHeader(header.e_shstrndx);
	for (int i = 0; i < header.e_shnum; i++) {
		Elf64_Shdr section = SectionHeader(i);
		// sh_name is an offset into the section name table, and the name there ends at its NUL.
		const char* sectionName = fData.c_str() + names.sh_offset
			+ section.sh_name;
		if (name == sectionName)
			return i;
	}
	return -1;
}


// Only bytes present in the file count. With p_vaddr 0x2000, p_offset 0x1000 and p_filesz 0x300,
// address 0x2010 gives 0x1010, but 0x2300 throws even if p_memsz reaches further.
size_t
ElfFile::FileOffset(uint64_t address) const
{
	for (int i = 0; i < Header().e_phnum; i++) {
		Elf64_Phdr header = ProgramHeader(i);
		if (header.p_type == PT_LOAD && address >= header.p_vaddr
			&& address < header.p_vaddr + header.p_filesz)
			return header.p_offset + (address - header.p_vaddr);
	}
	throw std::out_of_range("address not in the file");
}


// The count comes from the segment's file size, not from a terminating entry, so entries behind a
// DT_NULL are returned as well.
std::vector<Elf64_Dyn>
ElfFile::Dynamic() const
{
	std::vector<Elf64_Dyn> entries;
	int index = FindProgramHeader(PT_DYNAMIC);
	if (index < 0)
		return entries;
	Elf64_Phdr header = ProgramHeader(index);
	for (size_t i = 0; i < header.p_filesz / sizeof(Elf64_Dyn); i++)
		entries.push_back(Get<Elf64_Dyn>(DynamicEntryOffset(i)));
	return entries;
}


size_t
ElfFile::DynamicEntryOffset(int index) const
{
	Elf64_Phdr header = ProgramHeader(FindProgramHeader(PT_DYNAMIC));
	return header.p_offset + (size_t)index * sizeof(Elf64_Dyn);
}


int
ElfFile::FindDynamic(int64_t tag) const
{
	std::vector<Elf64_Dyn> entries = Dynamic();
	for (size_t i = 0; i < entries.size(); i++) {
		if (entries[i].d_tag == tag)
			return i;
	}
	return -1;
}


void
ElfFile::SetDynamic(int index, int64_t tag, uint64_t value)
{
	Elf64_Dyn entry;
	entry.d_tag = tag;
	entry.d_val = value;
	Put(DynamicEntryOffset(index), entry);
}


size_t
ElfFile::DynamicSymbolOffset(int index) const
{
	Elf64_Shdr symbols = SectionHeader(FindSection(".dynsym"));
	return symbols.sh_offset + (size_t)index * sizeof(Elf64_Sym);
}


Elf64_Sym
ElfFile::DynamicSymbol(int index) const
{
	return Get<Elf64_Sym>(DynamicSymbolOffset(index));
}


void
ElfFile::SetDynamicSymbol(int index, const Elf64_Sym& symbol)
{
	Put(DynamicSymbolOffset(index), symbol);
}


int
ElfFile::FindDynamicSymbol(const std::string& name) const
{
	Elf64_Shdr symbols = SectionHeader(FindSection(".dynsym"));
	// sh_link of the symbol table holds the index of the string table its names live in.
	Elf64_Shdr strings = SectionHeader(symbols.sh_link);
	for (size_t i = 0; i < symbols.sh_size / sizeof(Elf64_Sym); i++) {
		Elf64_Sym symbol = DynamicSymbol(i);
		if (name == fData.c_str() + strings.sh_offset + symbol.st_name)
			return i;
	}
	return -1;
}


std::vector<Elf64_Rela>
ElfFile::Relocations(const std::string& name) const
{
	std::vector<Elf64_Rela> entries;
	int index = FindSection(name);
	// Tested first because RelocationOffset() looks the section up again and needs it to exist.
	if (index < 0)
		return entries;
	Elf64_Shdr section = SectionHeader(index);
	for (size_t i = 0; i < section.sh_size / sizeof(Elf64_Rela); i++)
		entries.push_back(Get<Elf64_Rela>(RelocationOffset(name, i)));
	return entries;
}


size_t
ElfFile::RelocationOffset(const std::string& name, int index) const
{
	Elf64_Shdr section = SectionHeader(FindSection(name));
	return section.sh_offset + (size_t)index * sizeof(Elf64_Rela);
}

}	// namespace test
