// Relocation of the kernel image, checked word by word against a reference
// computed from readelf's view of the same file, and the refusal of
// malformed dynamic sections and relocation tables.
#include "elf_test_support.h"

#include <stdio.h>
#include <string.h>

#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace test {
namespace {

// Relocates the kernel image and compares memory with an image rebuilt from the file's segments
// and the output of readelf, which must be on the path. The usual order is load, move the image to
// another address so that the delta is not 0, relocate, then read the words back. Further tests
// spoil the dynamic section or a table in a copy of the file before loading, or pass handmade
// entries to the architecture code. If readelf cannot be started its output is empty, and the
// comparison of the relocation types fails.
std::string
run(const std::string& command)
{
	std::string output;
	FILE* pipe = popen(command.c_str(), "r");
	if (pipe == nullptr)
		return output;
	char buffer[4096];
	size_t length;
	while ((length = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
		output.append(buffer, length);
	pclose(pipe);
	return output;
}


struct ReferenceSymbol {
	uint64 value;
	// An absolute symbol keeps its value when the image moves; the delta is added to the others.
	bool absolute;
};

// Offsets are link addresses, as in the file; the caller subtracts the link start to find the
// place in its buffer.
struct ReferenceRelocation {
	uint64 offset;
	uint32 symbol;
	std::string type;
	int64 addend;
};


// "readelf --dyn-syms": Num: Value Size Type Bind Vis Ndx [Name]
std::map<uint32, ReferenceSymbol>
readelf_dynamic_symbols(const std::string& path)
{
	std::map<uint32, ReferenceSymbol> symbols;
	std::istringstream lines(run("readelf -W --dyn-syms " + path));
	std::string line;
	while (std::getline(lines, line)) {
		std::istringstream fields(line);
		std::string number, value, size, type, bind, visibility, index;
		// Titles and blank lines lack the seven fields or the colon after the number, and the
		// column heading is excluded by name. Symbols without a name still have seven fields and
		// are kept.
		if (!(fields >> number >> value >> size >> type >> bind >> visibility
				>> index) || number.back() != ':' || number == "Num:")
			continue;
		// Conversion stops at the colon, so "12:" gives 12. The value is hexadecimal without a
		// prefix.
		symbols[std::stoul(number)]
			= { std::stoull(value, nullptr, 16), index == "ABS" };
	}
	return symbols;
}


// The sign is taken off before the conversion and applied to the result: "-4" gives -4 and "1f0"
// gives 496.
int64
parse_addend(const std::string& text)
{
	if (!text.empty() && text[0] == '-')
		return -(int64)std::stoull(text.substr(1), nullptr, 16);
	return (int64)std::stoull(text, nullptr, 16);
}


// "readelf -r": Offset Info Type [Value Name + Addend | Addend]
std::vector<ReferenceRelocation>
readelf_relocations(const std::string& path)
{
	std::vector<ReferenceRelocation> relocations;
	std::istringstream lines(run("readelf -W -r " + path));
	std::string line;
	while (std::getline(lines, line)) {
		std::istringstream fields(line);
		std::vector<std::string> tokens;
		std::string token;
		while (fields >> token)
			tokens.push_back(token);
		// The type name in the third column marks an entry; headings and empty lines fail this
		// test.
		if (tokens.size() < 4 || tokens[2].compare(0, 9, "R_X86_64_") != 0)
			continue;

		ReferenceRelocation relocation;
		relocation.offset = std::stoull(tokens[0], nullptr, 16);
		// The upper half of the info word is the symbol index, the lower half the type:
		// 0000000500000001 is symbol 5 with type 1.
		relocation.symbol = std::stoull(tokens[1], nullptr, 16) >> 32;
		relocation.type = tokens[2];
		// Entries with a named symbol have seven columns, with the sign of the addend in a column
		// of its own. Relative entries have no symbol, and their fourth column is the addend.
		if (tokens.size() >= 7) {
			relocation.addend = parse_addend(tokens[6]);
			if (tokens[5] == "-")
				relocation.addend = -relocation.addend;
		} else
			relocation.addend = parse_addend(tokens[3]);
		relocations.push_back(relocation);
	}
	return relocations;
}


// The relocated image as readelf says it must look with base delta
// `delta`: the file's segments plus each relocation's value at its place.
std::string
reference_image(const ElfFile& file, const std::string& path, int64 delta,
	uint64 linkStart, uint64 size, std::set<uint64>* _places = nullptr)
{
	// Zeros stand for whatever the file does not supply, such as uninitialised data and padding.
	std::string memory(size, '\0');
	for (int i = 0; i < file.Header().e_phnum; i++) {
		Elf64_Phdr header = file.ProgramHeader(i);
		if (header.p_type != PT_LOAD)
			continue;
		memory.replace(header.p_vaddr - linkStart, header.p_filesz,
			file.Data().substr(header.p_offset, header.p_filesz));
	}

	std::map<uint32, ReferenceSymbol> symbols = readelf_dynamic_symbols(path);
	for (const ReferenceRelocation& relocation : readelf_relocations(path)) {
		uint64 value;
		// The addend is the link-time target, which moves with the image: addend 0x5000 with delta
		// -0x1000 gives 0x4000.
		if (relocation.type == "R_X86_64_RELATIVE")
			value = delta + relocation.addend;
		else {
			EXPECT_TRUE(relocation.type == "R_X86_64_64"
				|| relocation.type == "R_X86_64_GLOB_DAT"
				|| relocation.type == "R_X86_64_JUMP_SLOT") << relocation.type;
			// at() throws for an index that readelf did not list, where operator[] would quietly
			// supply a symbol with value 0.
			const ReferenceSymbol& symbol = symbols.at(relocation.symbol);
			value = (symbol.absolute ? symbol.value : symbol.value + delta)
				+ relocation.addend;
		}
		memory.replace(relocation.offset - linkStart, 8,
			std::string((const char*)&value, 8));
		// The link addresses of the relocated words let the caller report a wrong word by its
		// place.
		if (_places != nullptr)
			_places->insert(relocation.offset);
	}
	return memory;
}


class ElfRelocateTest : public ElfTest {
protected:
	// Moves a loaded image to another kernel address, as a platform that
	// did not honour the link address would have placed it.
	void MoveImage(preloaded_elf64_image* image, uint64 newStart)
	{
		uint64 start = Start(image);
		uint64 size = Size(image);
		void* source;
		ASSERT_EQ(platform_kernel_address_to_bootloader_address(start,
			&source), STATUS_OK);
		// The new region is allocated while the old one still exists, because the contents have to
		// be copied across before the old one is freed.
		void* target = (void*)newStart;
		ASSERT_EQ(platform_allocate_region(&target, size, kRegionImage,
			false), STATUS_OK);
		memcpy(target, source, size);
		platform_free_region(source, size);

		// Start and delta change by the same amount, so start minus delta remains the link
		// address. The shift is negative for a move downwards. The words inside the image are left
		// alone, since adjusting them is the job of the relocation under test.
		int64 shift = newStart - start;
		image->text_region.start = VALUE(image->text_region.start) + shift;
		image->text_region.delta = VALUE(image->text_region.delta) + shift;
		image->data_region.start = VALUE(image->data_region.start) + shift;
		image->data_region.delta = VALUE(image->data_region.delta) + shift;
		image->dynamic_section.start
			= VALUE(image->dynamic_section.start) + shift;
		image->elf_header.e_entry = VALUE(image->elf_header.e_entry) + shift;
	}

	// Takes the lower region, so it holds for either order of text and data.
	static uint64 Start(const preloaded_elf64_image* image)
	{
		return std::min(VALUE(image->text_region.start),
			VALUE(image->data_region.start));
	}

	// Measures from the lowest start to the highest end, including any gap between the regions.
	static uint64 Size(const preloaded_elf64_image* image)
	{
		return std::max(VALUE(image->text_region.start)
				+ VALUE(image->text_region.size),
			VALUE(image->data_region.start) + VALUE(image->data_region.size))
			- Start(image);
	}

	// For damage that loading does not notice, so that the failure must come from
	// elf_relocate_image(). A failed load is recorded here, but callers still have to check for
	// null before they use the image.
	preloaded_elf64_image* LoadPatched(
		const std::function<void(ElfFile&)>& patch)
	{
		ElfFile file(test_image("kernel_x86_64"));
		patch(file);
		preloaded_elf64_image* image = nullptr;
		EXPECT_EQ(Load(file.Data(), &image), STATUS_OK);
		return image;
	}

	// Takes an address in the moved image, not a link address. Bytes that Memory() does not return
	// read as zero.
	static uint64 Word(uint64 address)
	{
		uint64 value = 0;
		std::string bytes = Memory(address, 8);
		memcpy(&value, bytes.data(), bytes.size());
		return value;
	}
};


// Gives the kernel a delta other than 0. At its link address, code that forgets the delta would
// still produce the right words.
const uint64 kOtherAddress = 0xffffffff70000000ull;


TEST_F(ElfRelocateTest, EveryWordMatchesTheReadelfReference)
{
	const std::string path = test_image_path("kernel_x86_64");
	ElfFile file(test_image("kernel_x86_64"));

	// The fixture has every kind of relocation this loader applies.
	std::set<std::string> types;
	for (const ReferenceRelocation& relocation : readelf_relocations(path))
		types.insert(relocation.type);
	EXPECT_EQ(types, (std::set<std::string>{ "R_X86_64_RELATIVE",
		"R_X86_64_64", "R_X86_64_GLOB_DAT", "R_X86_64_JUMP_SLOT" }));

	// The moved image comes first: moving it frees the link address, which the second round needs
	// to get a delta of 0.
	for (uint64 start : { kOtherAddress, kKernelLinkAddress }) {
		preloaded_elf64_image* image = LoadKernel();
		ASSERT_NE(image, nullptr);
		if (start != kKernelLinkAddress)
			MoveImage(image, start);
		int64 delta = start - kKernelLinkAddress;
		ASSERT_EQ(VALUE(image->text_region.delta), delta);

		ASSERT_EQ(elf_relocate_image(image), STATUS_OK);
		uint64 size = Size(image);
		std::set<uint64> places;
		std::string expected = reference_image(file, path, delta,
			kKernelLinkAddress, size, &places);
		std::string actual = Memory(start, size);
		ASSERT_EQ(actual.size(), expected.size());
		// Single words are compared first so that a failure names its place. The comparison of the
		// whole image then catches stray writes, and yields just true or false so that a failure
		// does not print the full contents.
		for (uint64 place : places) {
			uint64 offset = place - kKernelLinkAddress;
			EXPECT_EQ(actual.substr(offset, 8), expected.substr(offset, 8))
				<< std::hex << "word at link address " << place;
		}
		EXPECT_TRUE(actual == expected) << "bytes outside the relocations";
	}
}


TEST_F(ElfRelocateTest, TablesAreRecordedInTheImage)
{
	ElfFile file(test_image("kernel_x86_64"));
	preloaded_elf64_image* image = LoadKernel();
	ASSERT_NE(image, nullptr);
	MoveImage(image, kOtherAddress);
	ASSERT_EQ(elf_relocate_image(image), STATUS_OK);

	// The file's dynamic section holds link addresses. This moves one to the new kernel address
	// and then to the address at which the loader sees it, which is what the record stores.
	auto loader_address = [&](int64 tag) {
		uint64 linkAddress = file.Dynamic()[file.FindDynamic(tag)].d_val;
		void* address = nullptr;
		platform_kernel_address_to_bootloader_address(
			linkAddress - kKernelLinkAddress + kOtherAddress, &address);
		return address;
	};
	EXPECT_EQ((void*)VALUE(image->syms), loader_address(DT_SYMTAB));
	EXPECT_EQ(VALUE(image->rela), loader_address(DT_RELA));
	EXPECT_EQ(VALUE(image->pltrel), loader_address(DT_JMPREL));
	EXPECT_EQ(VALUE(image->rela_len),
		file.Dynamic()[file.FindDynamic(DT_RELASZ)].d_val);
	EXPECT_EQ(VALUE(image->pltrel_len),
		file.Dynamic()[file.FindDynamic(DT_PLTRELSZ)].d_val);
	// This field holds the tag that names the entry format of the PLT table, not a size or an
	// address.
	EXPECT_EQ(VALUE(image->pltrel_type), (uint64)DT_RELA);
	EXPECT_EQ(VALUE(image->rel), nullptr);
	EXPECT_EQ(VALUE(image->rel_len), 0u);
}


// Hides an entry from a search for its old tag while keeping its value. A missing tag fails the
// assertion, which returns from this helper but not from its caller.
void
retag(ElfFile& file, int64 tag, int64 newTag)
{
	int index = file.FindDynamic(tag);
	ASSERT_GE(index, 0);
	file.SetDynamic(index, newTag, file.Dynamic()[index].d_val);
}


void
set_dynamic_value(ElfFile& file, int64 tag, uint64 value)
{
	int index = file.FindDynamic(tag);
	ASSERT_GE(index, 0);
	file.SetDynamic(index, tag, value);
}


TEST_F(ElfRelocateTest, DynamicSectionAndSymbolTableAreRequired)
{
	preloaded_elf64_image* image = LoadPatched([](ElfFile& f) {
		int index = f.FindProgramHeader(PT_DYNAMIC);
		Elf64_Phdr header = f.ProgramHeader(index);
		header.p_type = PT_NULL;
		f.SetProgramHeader(index, header);
	});
	ASSERT_NE(image, nullptr);
	EXPECT_EQ(elf_relocate_image(image), STATUS_ERROR);

	image = LoadPatched([](ElfFile& f) { retag(f, DT_SYMTAB, 0x6ffffff0); });
	ASSERT_NE(image, nullptr);
	EXPECT_EQ(elf_relocate_image(image), STATUS_ERROR);

	image = LoadKernel();
	// The class is changed after loading, since a file of this class would already be refused by
	// the loader.
	image->elf_class = ELFCLASS32;
	EXPECT_EQ(elf_relocate_image(image), STATUS_ERROR);
}


// An error must not undo or skip around: entries before the failing one stay applied, and it and
// those behind it leave their words as they were.
TEST_F(ElfRelocateTest, UndefinedSymbolStopsAfterTheEntriesBeforeIt)
{
	const std::string path = test_image_path("kernel_x86_64");
	ElfFile file(test_image("kernel_x86_64"));
	int symbolIndex = file.FindDynamicSymbol("gStartRecord");
	// Index 0 is the empty symbol that every ELF symbol table starts with, so a real symbol has a
	// higher one.
	ASSERT_GT(symbolIndex, 0);
	Elf64_Sym symbol = file.DynamicSymbol(symbolIndex);
	symbol.st_shndx = SHN_UNDEF;
	file.SetDynamicSymbol(symbolIndex, symbol);

	// Where the first entry against the symbol is, in table order.
	std::vector<Elf64_Rela> rela = file.Relocations(".rela.dyn");
	size_t failing = 0;
	while (failing < rela.size()
		&& elf64_r_sym(rela[failing].r_info) != (uint32)symbolIndex)
		failing++;
	// There must be at least one entry before the failing one, or the check of the applied entries
	// would be empty.
	ASSERT_GT(failing, 0u);
	ASSERT_LT(failing, rela.size());

	preloaded_elf64_image* image = nullptr;
	ASSERT_EQ(Load(file.Data(), &image), STATUS_OK);
	MoveImage(image, kOtherAddress);
	EXPECT_EQ(elf_relocate_image(image), STATUS_MISSING_SYMBOL);

	uint64 size = Size(image);
	// The reference comes from the unpatched image, as the patched symbol has no usable value.
	std::string expected = reference_image(ElfFile(test_image("kernel_x86_64")),
		path, kOtherAddress - kKernelLinkAddress, kKernelLinkAddress, size);
	auto at = [&](uint64 linkAddress) {
		return linkAddress - kKernelLinkAddress + kOtherAddress;
	};
	auto expected_word = [&](uint64 linkAddress) {
		uint64 value;
		memcpy(&value, expected.data() + linkAddress - kKernelLinkAddress, 8);
		return value;
	};
	// the PLT table comes before RELA, and the RELA entries before the
	// failing one stay applied
	for (const Elf64_Rela& entry : file.Relocations(".rela.plt"))
		EXPECT_EQ(Word(at(entry.r_offset)), expected_word(entry.r_offset));
	for (size_t i = 0; i < failing; i++) {
		EXPECT_EQ(Word(at(rela[i].r_offset)), expected_word(rela[i].r_offset));
		// Shows that the relocation changed the word; otherwise the comparison above could also
		// pass for an entry that was never applied.
		EXPECT_NE(Word(at(rela[i].r_offset)),
			file.Get<uint64>(file.FileOffset(rela[i].r_offset)));
	}
	for (size_t i = failing; i < rela.size(); i++) {
		EXPECT_EQ(Word(at(rela[i].r_offset)),
			file.Get<uint64>(file.FileOffset(rela[i].r_offset)));
	}
}


TEST_F(ElfRelocateTest, RelTablesAreNotSupported)
{
	preloaded_elf64_image* image = LoadPatched([](ElfFile& f) {
		// Both the table and its size get REL tags, so the loader finds a complete table in a
		// format it does not support.
		retag(f, DT_RELA, DT_REL);
		retag(f, DT_RELASZ, DT_RELSZ);
	});
	ASSERT_NE(image, nullptr);
	EXPECT_EQ(elf_relocate_image(image), STATUS_ERROR);
	EXPECT_NE(Log().find("arch_elf_relocate_rel: not supported on x86_64\n"),
		std::string::npos);
	// The table is recorded in the image before its format is refused.
	EXPECT_NE(VALUE(image->rel), nullptr);

	// The message of the first part would otherwise satisfy the second.
	host_platform_clear_output();
	image = LoadPatched([](ElfFile& f) {
		// The PLT table stays where it is; just its declared format changes.
		set_dynamic_value(f, DT_PLTREL, DT_REL);
	});
	ASSERT_NE(image, nullptr);
	EXPECT_EQ(elf_relocate_image(image), STATUS_ERROR);
	EXPECT_NE(Log().find("not supported on x86_64"), std::string::npos);
}


TEST_F(ElfRelocateTest, UnhandledTypeFails)
{
	preloaded_elf64_image* image = LoadPatched([](ElfFile& f) {
		size_t offset = f.RelocationOffset(".rela.dyn", 0);
		Elf64_Rela entry = f.Get<Elf64_Rela>(offset);
		// Replaces the type in the low 32 bits and keeps the symbol index above it.
		entry.r_info = (entry.r_info & ~0xffffffffull) | 5;
		f.Put(offset, entry);
	});
	ASSERT_NE(image, nullptr);
	EXPECT_EQ(elf_relocate_image(image), STATUS_BAD_DATA);
	EXPECT_NE(Log().find(
			"arch_elf_relocate_rela: unhandled relocation type 5\n"),
		std::string::npos);
}


// An entry has 24 bytes. A length of 23 holds none, and 47 holds one with 23 bytes left over, so
// the second entry is untouched in both rounds. A partial entry is no error.
TEST_F(ElfRelocateTest, ShortTablesApplyOnlyWholeEntries)
{
	ElfFile file(test_image("kernel_x86_64"));
	std::vector<Elf64_Rela> rela = file.Relocations(".rela.dyn");
	for (uint64 length : { 23, 47 }) {
		preloaded_elf64_image* image = LoadPatched([&](ElfFile& f) {
			set_dynamic_value(f, DT_RELASZ, length);
			// Empties the PLT table, which leaves the shortened table as the sole source of
			// changes.
			set_dynamic_value(f, DT_PLTRELSZ, 0);
		});
		ASSERT_NE(image, nullptr);
		MoveImage(image, kOtherAddress);
		EXPECT_EQ(elf_relocate_image(image), STATUS_OK);
		uint64 place = rela[0].r_offset - kKernelLinkAddress + kOtherAddress;
		uint64 original = file.Get<uint64>(file.FileOffset(rela[0].r_offset));
		if (length < 24)
			EXPECT_EQ(Word(place), original);
		else
			EXPECT_EQ(Word(place), kOtherAddress - kKernelLinkAddress
				+ rela[0].r_addend);
		uint64 second = rela[1].r_offset - kKernelLinkAddress + kOtherAddress;
		EXPECT_EQ(Word(second),
			file.Get<uint64>(file.FileOffset(rela[1].r_offset)));
		// Releases the address to which the next round moves its image.
		Unload(image);
	}
}


TEST_F(ElfRelocateTest, DynamicSectionIsReadWithinItsSize)
{
	// Only the first three entries (no DT_NULL among them): what lies
	// behind is not read.
	preloaded_elf64_image* image = LoadPatched([](ElfFile& f) {
		int index = f.FindProgramHeader(PT_DYNAMIC);
		Elf64_Phdr header = f.ProgramHeader(index);
		// Three entries of 16 bytes, so the section ends after 48 bytes.
		header.p_memsz = 3 * sizeof(Elf64_Dyn);
		header.p_filesz = header.p_memsz;
		f.SetProgramHeader(index, header);
	});
	ASSERT_NE(image, nullptr);
	ElfFile file(test_image("kernel_x86_64"));
	// The test needs the symbol table inside the shortened section and the relocation table
	// outside it.
	ASSERT_LT(file.FindDynamic(DT_SYMTAB), 3);
	ASSERT_GE(file.FindDynamic(DT_RELA), 3);
	// An image without relocation tables is valid: there is nothing to apply, and the symbol table
	// is still found.
	EXPECT_EQ(elf_relocate_image(image), STATUS_OK);
	EXPECT_EQ(VALUE(image->rela), nullptr);
	EXPECT_EQ(VALUE(image->pltrel), nullptr);
}


// Carries no status, since a range outside the image must give STATUS_BAD_DATA in every case.
struct BoundsCase {
	const char* what;
	std::function<void(ElfFile&)> patch;
};


void
patch_rela(ElfFile& file, int index, const std::function<void(Elf64_Rela&)>&
	change)
{
	size_t offset = file.RelocationOffset(".rela.dyn", index);
	Elf64_Rela entry = file.Get<Elf64_Rela>(offset);
	change(entry);
	file.Put(offset, entry);
}


// Rounds the end of the data segment up to its page, which is where the loaded image ends as long
// as data lies above text.
uint64
image_end(const ElfFile& file)
{
	Elf64_Phdr data = file.ProgramHeader(file.FindProgramHeader(PT_LOAD,
		PF_R | PF_W));
	return (data.p_vaddr + data.p_memsz + 0xfff) & ~0xfffull;
}


const BoundsCase kBoundsCases[] = {
	{ "dynamic section beyond the image", [](ElfFile& f) {
		int index = f.FindProgramHeader(PT_DYNAMIC);
		Elf64_Phdr header = f.ProgramHeader(index);
		// The section starts inside the image but its 1 MiB runs past the end.
		header.p_memsz = 1 << 20;
		f.SetProgramHeader(index, header);
	} },
	{ "dynamic section elsewhere", [](ElfFile& f) {
		int index = f.FindProgramHeader(PT_DYNAMIC);
		Elf64_Phdr header = f.ProgramHeader(index);
		header.p_vaddr = 0x1000;
		f.SetProgramHeader(index, header);
	} },
	{ "symbol table outside", [](ElfFile& f) {
		set_dynamic_value(f, DT_SYMTAB, 0x1000); } },
	{ "RELA table outside", [](ElfFile& f) {
		set_dynamic_value(f, DT_RELA, 0x1000); } },
	{ "RELA table runs past the end", [](ElfFile& f) {
		set_dynamic_value(f, DT_RELASZ, 0x100000); } },
	{ "RELA length beyond 32 bits", [](ElfFile& f) {
		// The low 32 bits of 2^40 are 0, so a length cut to 32 bits would look like an empty table
		// and pass.
		set_dynamic_value(f, DT_RELASZ, 1ull << 40); } },
	{ "PLT table outside", [](ElfFile& f) {
		set_dynamic_value(f, DT_JMPREL, kKernelLinkAddress - 0x10000); } },
	{ "store outside the image", [](ElfFile& f) {
		patch_rela(f, 0, [](Elf64_Rela& r) {
			r.r_offset = kKernelLinkAddress + 0x100000; }); } },
	{ "store below the image", [](ElfFile& f) {
		patch_rela(f, 0, [](Elf64_Rela& r) { r.r_offset = 0x1000; }); } },
	{ "store across the end", [](ElfFile& f) {
		uint64 end = image_end(f);
		// An 8-byte store here has 4 bytes inside the image and 4 beyond it, so checking the first
		// byte alone would let it through.
		patch_rela(f, 0, [&](Elf64_Rela& r) { r.r_offset = end - 4; }); } },
	{ "symbol index beyond the image", [](ElfFile& f) {
		patch_rela(f, 2, [](Elf64_Rela& r) {
			// At 24 bytes per symbol this index lies 6 GiB into the table. The type is set as
			// well, so that the entry really looks up its symbol; its store address stays valid.
			r.r_info = (0x10000000ull << 32) | R_X86_64_64; }); } },
};


TEST_F(ElfRelocateTest, MalformedTablesFailWithoutHalting)
{
	for (const BoundsCase& testCase : kBoundsCases) {
		preloaded_elf64_image* image = LoadPatched(testCase.patch);
		ASSERT_NE(image, nullptr) << testCase.what;
		EXPECT_EQ(elf_relocate_image(image), STATUS_BAD_DATA) << testCase.what;
	}
}


// Starts from a relocated image at the other address, so that the symbol table is already recorded
// when the tests pass their handmade entries.
class ArchRelocationTest : public ElfRelocateTest {
protected:
	void SetUp() override
	{
		ElfRelocateTest::SetUp();
		fFile = ElfFile(test_image("kernel_x86_64"));
		fImage = LoadKernel();
		ASSERT_NE(fImage, nullptr);
		MoveImage(fImage, kOtherAddress);
		ASSERT_EQ(elf_relocate_image(fImage), STATUS_OK);
	}

	uint64 Moved(uint64 linkAddress)
	{
		return linkAddress - kKernelLinkAddress + kOtherAddress;
	}

	// Builds an entry as it would stand in the file, with a link address that the loader has to
	// move. Without a symbol the index is 0; index 5 with type 1 gives 0x500000001.
	Elf64_Rela Entry(uint64 linkPlace, const char* symbol, uint32 type,
		int64 addend)
	{
		Elf64_Rela entry;
		entry.r_offset = linkPlace;
		uint64 index = symbol != nullptr ? fFile.FindDynamicSymbol(symbol) : 0;
		entry.r_info = (index << 32) | type;
		entry.r_addend = addend;
		return entry;
	}

	uint64 SymbolValue(const char* name)
	{
		return fFile.DynamicSymbol(fFile.FindDynamicSymbol(name)).st_value;
	}

	// Empty until SetUp() assigns the kernel file.
	ElfFile fFile{""};
	preloaded_elf64_image* fImage = nullptr;
};


TEST_F(ArchRelocationTest, Pc32StoresFourBytes)
{
	uint64 place = SymbolValue("gCounters") + 16;
	uint64 before = Word(Moved(place));
	Elf64_Rela entry = Entry(place, "kernel_checksum", R_X86_64_PC32, -4);
	ASSERT_EQ(boot_arch_elf_relocate_rela(fImage, &entry, sizeof(entry)),
		STATUS_OK);

	// The value is symbol plus addend minus place. With a symbol at 0x1000, a place at 0x3010 and
	// addend -4 it is -0x2014. Symbol and place move together, so the delta cancels out.
	int32 expected = (int32)(Moved(SymbolValue("kernel_checksum")) - 4
		- Moved(place));
	uint64 after = Word(Moved(place));
	EXPECT_EQ((int32)(uint32)after, expected);
	// A store of 8 bytes would also overwrite the upper half of the word.
	EXPECT_EQ(after >> 32, before >> 32);

	// A distance of about 2^40 does not fit into the signed 32-bit field and has to be refused,
	// not cut off.
	entry.r_addend = 1ll << 40;
	EXPECT_EQ(boot_arch_elf_relocate_rela(fImage, &entry, sizeof(entry)),
		STATUS_BAD_DATA);
}


TEST_F(ArchRelocationTest, SymbolKinds)
{
	uint64 place = SymbolValue("gCounters");
	Elf64_Rela absolute = Entry(place, "IMAGE_BASE", R_X86_64_64, 8);
	ASSERT_EQ(boot_arch_elf_relocate_rela(fImage, &absolute,
		sizeof(absolute)), STATUS_OK);
	// The symbol is absolute, so the word holds its link-time value plus 8 although the image has
	// moved.
	EXPECT_EQ(Word(Moved(place)), kKernelLinkAddress + 8);

	uint64 before = Word(Moved(place + 8));
	// The addend is not 0, so an entry that was applied by mistake would show.
	Elf64_Rela none = Entry(place + 8, nullptr, R_X86_64_NONE, 5);
	EXPECT_EQ(boot_arch_elf_relocate_rela(fImage, &none, sizeof(none)),
		STATUS_OK);
	EXPECT_EQ(Word(Moved(place + 8)), before);

	Elf64_Rela relative = Entry(place + 8, nullptr, R_X86_64_RELATIVE, 0x40);
	EXPECT_EQ(boot_arch_elf_relocate_rela(fImage, &relative,
		sizeof(relative)), STATUS_OK);
	EXPECT_EQ(Word(Moved(place + 8)), kOtherAddress - kKernelLinkAddress
		+ 0x40);

	// a common symbol cannot be resolved here
	Elf64_Sym* symbols = VALUE(fImage->syms);
	uint32 index = fFile.FindDynamicSymbol("gCounters");
	Elf64_Sym symbol;
	// The symbol is changed in the loaded table, since that is the one the relocation code reads;
	// a change to the file object would have no effect now.
	memcpy(&symbol, &symbols[index], sizeof(symbol));
	symbol.st_shndx = SHN_COMMON;
	memcpy(&symbols[index], &symbol, sizeof(symbol));
	Elf64_Rela common = Entry(place, "gCounters", R_X86_64_GLOB_DAT, 0);
	EXPECT_EQ(boot_arch_elf_relocate_rela(fImage, &common, sizeof(common)),
		STATUS_ERROR);
}

}	// namespace
}	// namespace test
