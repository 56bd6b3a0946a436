// ELF images for tests: the test kernel and modules built with the project,
// parsed and patched into broken variants. The records are the loader's own
// definitions; what the images hold is checked against readelf.
#ifndef TEST_ELF_FILE_H
#define TEST_ELF_FILE_H

#include <boot/elf/elf_types.h>
#include <string.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace test {

// Path of a built test image ("kernel_x86_64", "boot_module_a", ...).
std::string test_image_path(const std::string& name);
std::string test_image(const std::string& name);

class ElfFile {
public:
	explicit ElfFile(const std::string& data) : fData(data) {}

	std::string& Data() { return fData; }
	const std::string& Data() const { return fData; }

	template<typename T>
	T Get(size_t offset) const
	{
		if (offset + sizeof(T) > fData.size())
			throw std::out_of_range("ELF read past the end");
		T value;
		memcpy(&value, fData.data() + offset, sizeof(T));
		return value;
	}

	template<typename T>
	void Put(size_t offset, const T& value)
	{
		if (offset + sizeof(T) > fData.size())
			throw std::out_of_range("ELF write past the end");
		memcpy(&fData[offset], &value, sizeof(T));
	}

	Elf64_Ehdr Header() const { return Get<Elf64_Ehdr>(0); }
	void SetHeader(const Elf64_Ehdr& header) { Put(0, header); }

	size_t ProgramHeaderOffset(int index) const;
	Elf64_Phdr ProgramHeader(int index) const;
	void SetProgramHeader(int index, const Elf64_Phdr& header);
	// Index of the first program header of that type (-1 if none); with
	// `flags`, of a PT_LOAD with exactly these flags.
	int FindProgramHeader(uint32 type, uint32 flags = 0) const;
	// Moves the program header table to the end of the file with one more
	// entry.
	void AppendProgramHeader(const Elf64_Phdr& header);

	Elf64_Shdr SectionHeader(int index) const;
	void SetSectionHeader(int index, const Elf64_Shdr& header);
	int FindSection(const std::string& name) const;

	// File offset of a virtual address in one of the PT_LOAD segments.
	size_t FileOffset(uint64_t address) const;

	// The dynamic section's entries (in file order) and their offsets.
	std::vector<Elf64_Dyn> Dynamic() const;
	size_t DynamicEntryOffset(int index) const;
	// Index of the first entry with that tag, or -1.
	int FindDynamic(int64_t tag) const;
	void SetDynamic(int index, int64_t tag, uint64_t value);

	// The dynamic symbol with that name: its index and file offset.
	int FindDynamicSymbol(const std::string& name) const;
	size_t DynamicSymbolOffset(int index) const;
	Elf64_Sym DynamicSymbol(int index) const;
	void SetDynamicSymbol(int index, const Elf64_Sym& symbol);

	// The RELA entries of .rela.dyn or .rela.plt and their offsets.
	std::vector<Elf64_Rela> Relocations(const std::string& section) const;
	size_t RelocationOffset(const std::string& section, int index) const;

private:
	std::string fData;
};

}	// namespace test

#endif
