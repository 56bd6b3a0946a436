// Loading ELF64 images: the regions, the segment contents, the symbol
// copy, refused images, and the module list.
#include "elf_test_support.h"

#include <string.h>

#include <functional>

#include <memory_regions.h>

namespace test {
namespace {

// Loads kernel and module images, through the fixture's Load() and LoadKernel() or through
// elf_load_image() on a directory in memory, and checks the resulting record and memory against
// values recomputed from the same ELF file. Many tests first patch a copy of a good image, then
// expect a given status, log message or missing piece of the record. Tables of cases share one
// loop, which starts from a fresh copy of the file in every round. The loader's state is global:
// settings, the kernel image and the module list hang off gKernelArgs, and memory off
// allocated_regions. Tests that hang a local object there take it out again at their end.
struct Segments {
	Elf64_Phdr text;
	Elf64_Phdr data;
};


// Reads the two loadable headers as they stand in the file now, so a test that patches a segment
// has to call this after the patch to see the new addresses.
Segments
segments(const ElfFile& file)
{
	Segments result;
	result.text = file.ProgramHeader(file.FindProgramHeader(PT_LOAD, PF_R | PF_X));
	result.data = file.ProgramHeader(file.FindProgramHeader(PT_LOAD, PF_R | PF_W));
	return result;
}


// Clears the low 12 bits: 0x14e0 becomes 0x1000. The mask is widened before it is inverted, so the
// upper half of a kernel address survives.
uint64
page_down(uint64 value)
{
	return value & ~(uint64)0xfff;
}


// Adding 0xfff first leaves exact multiples alone: 0x1000 stays 0x1000, 0x1001 becomes 0x2000, and
// 0 stays 0.
uint64
page_up(uint64 value)
{
	return (value + 0xfff) & ~(uint64)0xfff;
}


// The image as it must appear in memory: file data at each segment's
// address, zero everywhere else.
std::string
expected_memory(const ElfFile& file, uint64 start, uint64 size)
{
	// The zero fill stands for the gap between the segments, the uninitialised data and the rest
	// of the last page. `start` is the link address of the first byte, and both segments must lie
	// within `size` bytes of it.
	std::string memory(size, '\0');
	Segments parts = segments(file);
	for (const Elf64_Phdr& header : { parts.text, parts.data }) {
		// The replacement has the length of what it replaces, so the bytes behind it do not shift.
		memory.replace(header.p_vaddr - start, header.p_filesz,
			file.Data().substr(header.p_offset, header.p_filesz));
	}
	return memory;
}


// Finds a region by its first kernel address. An address in the middle of a region gives false.
bool
region_at(uint64 kernelAddress)
{
	for (memory_region* region = allocated_regions; region != nullptr;
			region = region->next) {
		if (region->virtual_address == kernelAddress)
			return true;
	}
	return false;
}


using ElfLoadTest = ElfTest;


// Covers the case where nothing moves: both deltas are 0 and the record holds link addresses
// throughout.
TEST_F(ElfLoadTest, KernelIsPlacedAtItsLinkAddress)
{
	ElfFile file(test_image("kernel_x86_64"));
	Segments parts = segments(file);
	preloaded_elf64_image* image = LoadKernel();
	ASSERT_NE(image, nullptr);

	EXPECT_EQ(image->elf_class, ELFCLASS64);
	EXPECT_EQ(VALUE(image->text_region.start), kKernelLinkAddress);
	EXPECT_EQ(VALUE(image->text_region.size), page_up(parts.text.p_memsz));
	EXPECT_EQ(VALUE(image->text_region.delta), 0);
	EXPECT_EQ(VALUE(image->data_region.start), page_down(parts.data.p_vaddr));
	// The region starts at a page boundary below the segment, so the offset in the page counts
	// towards the size. With offset 0x4e0 and memory size 0xc00 the sum is 0x10e0, two pages; the
	// memory size alone would give one.
	EXPECT_EQ(VALUE(image->data_region.size),
		page_up((parts.data.p_vaddr & 0xfff) + parts.data.p_memsz));
	EXPECT_EQ(VALUE(image->data_region.delta), 0);

	Elf64_Phdr dynamic = file.ProgramHeader(file.FindProgramHeader(PT_DYNAMIC));
	EXPECT_EQ(VALUE(image->dynamic_section.start), dynamic.p_vaddr);
	EXPECT_EQ(VALUE(image->dynamic_section.size), dynamic.p_memsz);
	// 64 is the size of an ELF64 header. The copy can match byte for byte because the entry point
	// needs no adjustment at delta 0.
	EXPECT_EQ(memcmp(&image->elf_header, file.Data().data(), 64), 0);

	// Loading leaves these empty: name and inode come with elf_load_image(), the symbol and
	// relocation tables with elf_relocate_image().
	EXPECT_EQ(VALUE(image->next), nullptr);
	EXPECT_EQ(VALUE(image->name), nullptr);
	EXPECT_EQ(VALUE(image->inode), 0u);
	EXPECT_EQ(VALUE(image->syms), nullptr);
	EXPECT_EQ(VALUE(image->rela), nullptr);

	// One comparison spans both regions and the gap between them. It relies on text lying below
	// data in this image.
	uint64 start = VALUE(image->text_region.start);
	uint64 size = VALUE(image->data_region.start)
		+ VALUE(image->data_region.size) - start;
	EXPECT_EQ(Memory(start, size), expected_memory(file, start, size));
	// the uninitialised data reads as zero up to the end of the last page
	EXPECT_GT(parts.data.p_memsz, parts.data.p_filesz);
}


TEST_F(ElfLoadTest, SymbolTablesAreCopied)
{
	ElfFile file(test_image("kernel_x86_64"));
	Elf64_Shdr symbols = file.SectionHeader(file.FindSection(".symtab"));
	// For a symbol table, sh_link is the section index of the string table its names refer to.
	Elf64_Shdr strings = file.SectionHeader(symbols.sh_link);
	preloaded_elf64_image* image = LoadKernel();
	ASSERT_NE(image, nullptr);

	// The sizes are asserted first because the strings below are built from raw pointers with the
	// file's lengths; a shorter copy would be read past its end. The count is in entries, the
	// string table size in bytes.
	ASSERT_EQ(VALUE(image->debug_symbol_count),
		symbols.sh_size / sizeof(Elf64_Sym));
	ASSERT_EQ(VALUE(image->debug_string_table_size), strings.sh_size);
	EXPECT_EQ(std::string((const char*)VALUE(image->debug_symbols),
			symbols.sh_size),
		file.Data().substr(symbols.sh_offset, symbols.sh_size));
	EXPECT_EQ(std::string(VALUE(image->debug_string_table), strings.sh_size),
		file.Data().substr(strings.sh_offset, strings.sh_size));
}


// Without a settings file the symbols are loaded. Once a file exists, the key must be there with a
// true value: a missing key or a key without a value turns them off.
TEST_F(ElfLoadTest, SymbolSettingOfTheKernelSettings)
{
	struct {
		const char* kernelSettings;
		bool symbols;
	} cases[] = {
		{ nullptr, true },
		{ "other 1", false },
		{ "load_symbols", false },
		{ "load_symbols true", true },
		{ "load_symbols off", false },
	};
	for (const auto& testCase : cases) {
		driver_settings_file record = {};
		strcpy(record.name, "kernel");
		gKernelArgs.driver_settings_files = nullptr;
		if (testCase.kernelSettings != nullptr) {
			// The record points straight at the literal, and the size leaves out the terminating
			// null.
			record.text = (char*)testCase.kernelSettings;
			record.text_size = strlen(testCase.kernelSettings);
			gKernelArgs.driver_settings_files = &record;
		}
		// The switch is turned on before elf_init() reads the settings, so a case ending without
		// symbols shows that the file overrides it. It also undoes the result of the previous
		// round.
		elf_set_load_symbols(true);
		elf_init();
		preloaded_elf64_image* image = LoadKernel();
		ASSERT_NE(image, nullptr);
		EXPECT_EQ(VALUE(image->debug_symbols) != nullptr, testCase.symbols)
			<< testCase.kernelSettings;
		// Pointer, symbol count and string size must agree, so that no reader finds a count
		// without a table.
		EXPECT_EQ(VALUE(image->debug_symbol_count) != 0, testCase.symbols);
		EXPECT_EQ(VALUE(image->debug_string_table_size) != 0,
			testCase.symbols);
		// `record` lives for one round, so the global pointer to it is dropped here.
		gKernelArgs.driver_settings_files = nullptr;
	}
}


// One way to spoil a good kernel image, with the status the loader must return for it.
struct BrokenCase {
	const char* what;
	std::function<void(ElfFile&)> patch;
	status_t status;
	// Text that must occur somewhere in the log; nullptr means that just the status is checked.
	const char* message;
};


// Changes a copy of the header and writes it back under the index found beforehand. The change may
// therefore alter the type or flags by which the segment was found.
void
patch_segment(ElfFile& file, uint32 flags,
	const std::function<void(Elf64_Phdr&)>& change)
{
	int index = file.FindProgramHeader(PT_LOAD, flags);
	Elf64_Phdr header = file.ProgramHeader(index);
	change(header);
	file.SetProgramHeader(index, header);
}


void
patch_header(ElfFile& file, const std::function<void(Elf64_Ehdr&)>& change)
{
	Elf64_Ehdr header = file.Header();
	change(header);
	file.SetHeader(header);
}


// The status tells how far loading got. A bad ELF header gives STATUS_BAD_TYPE, program headers
// that cannot be read in full give STATUS_ERROR, and unusable segments give STATUS_BAD_DATA. In
// the first case 40 bytes are less than the 64-byte header; 100 bytes hold the header but leave
// 36, less than one 56-byte program header.
const BrokenCase kBrokenCases[] = {
	{ "truncated header", [](ElfFile& f) { f.Data().resize(40); },
		STATUS_BAD_TYPE, nullptr },
	{ "32-bit class", [](ElfFile& f) {
			patch_header(f, [](Elf64_Ehdr& h) { h.e_ident[EI_CLASS] = 1; }); },
		STATUS_BAD_TYPE, nullptr },
	{ "bad magic", [](ElfFile& f) {
			patch_header(f, [](Elf64_Ehdr& h) { h.e_ident[1] = 'e'; }); },
		STATUS_BAD_TYPE, nullptr },
	{ "big-endian", [](ElfFile& f) {
			patch_header(f, [](Elf64_Ehdr& h) { h.e_ident[EI_DATA] = 2; }); },
		STATUS_BAD_TYPE, nullptr },
	{ "no program headers", [](ElfFile& f) {
			patch_header(f, [](Elf64_Ehdr& h) { h.e_phoff = 0; }); },
		STATUS_BAD_TYPE, nullptr },
	{ "program header size", [](ElfFile& f) {
			// 32 is the entry size of the 32-bit format; ELF64 entries have 56 bytes.
			patch_header(f, [](Elf64_Ehdr& h) { h.e_phentsize = 32; }); },
		STATUS_BAD_TYPE, nullptr },
	{ "truncated program headers", [](ElfFile& f) { f.Data().resize(100); },
		STATUS_ERROR, nullptr },
	{ "no data segment", [](ElfFile& f) {
			// Type 0 is PT_NULL, so the header stays in the table but no longer describes a
			// loadable segment.
			patch_segment(f, PF_R | PF_W, [](Elf64_Phdr& p) { p.p_type = 0; }); },
		STATUS_BAD_DATA, "Couldn't find both text and data segment!\n" },
	{ "no text segment", [](ElfFile& f) {
			patch_segment(f, PF_R | PF_X, [](Elf64_Phdr& p) { p.p_flags = PF_R; }); },
		STATUS_BAD_DATA, "Couldn't find both text and data segment!\n" },
	{ "zero segments", [](ElfFile& f) {
			patch_header(f, [](Elf64_Ehdr& h) { h.e_phnum = 0; }); },
		STATUS_BAD_DATA, "Couldn't find both text and data segment!\n" },
	{ "truncated data", [](ElfFile& f) {
			// Cuts the file 8 bytes into the data segment's contents: the headers stay valid and
			// the failure comes when segment 1 is read.
			f.Data().resize(segments(f).data.p_offset + 8); },
		STATUS_BAD_DATA, "error reading in seg 1\n" },
	{ "file size above memory size", [](ElfFile& f) {
			patch_segment(f, PF_R | PF_W, [](Elf64_Phdr& p) {
				p.p_filesz = p.p_memsz + 1; }); },
		STATUS_BAD_DATA, "elf: invalid segment 1\n" },
	{ "segment end wraps", [](ElfFile& f) {
			patch_segment(f, PF_R | PF_W, [](Elf64_Phdr& p) {
				// The sum is exactly 2^64, so the end wraps to 0. A check that merely compares the
				// end with an upper limit would accept it.
				p.p_memsz = 0x7ffffffffffff000ull; p.p_vaddr = 0x8000000000001000ull; }); },
		STATUS_BAD_DATA, "elf: invalid segment 1\n" },
	{ "memory size wraps", [](ElfFile& f) {
			patch_segment(f, PF_R | PF_W, [](Elf64_Phdr& p) {
				// 2^64 - 17 wraps when the segment's address is added, and also when it is rounded
				// up to a page.
				p.p_memsz = ~0ull - 16; }); },
		STATUS_BAD_DATA, "elf: invalid segment 1\n" },
	{ "file range wraps", [](ElfFile& f) {
			patch_segment(f, PF_R | PF_X, [](Elf64_Phdr& p) {
				// The file offset is 2^64 - 17, so offset plus file size wraps to a small number
				// that would seem to lie inside the file.
				p.p_offset = ~0ull - 16; }); },
		STATUS_BAD_DATA, "elf: invalid segment 0\n" },
	{ "overlapping segments", [](ElfFile& f) {
			patch_segment(f, PF_R | PF_W, [](Elf64_Phdr& p) {
				// Moves the data start into the first page of the text.
				p.p_vaddr = kKernelLinkAddress + 0x100; }); },
		STATUS_BAD_DATA, "elf: text and data segment overlap\n" },
	{ "data inside text", [](ElfFile& f) {
			patch_segment(f, PF_R | PF_X, [](Elf64_Phdr& p) {
				// Here both starts keep their place and the text grows over the data, so comparing
				// start addresses is not enough to find the overlap.
				p.p_memsz = 0x10000; }); },
		STATUS_BAD_DATA, "elf: text and data segment overlap\n" },
};


TEST_F(ElfLoadTest, BrokenImagesAreRefused)
{
	for (const BrokenCase& testCase : kBrokenCases) {
		// Otherwise a message logged by an earlier case could satisfy this one.
		host_platform_clear_output();
		ElfFile file(test_image("kernel_x86_64"));
		testCase.patch(file);
		preloaded_elf64_image* image = nullptr;
		EXPECT_EQ(Load(file.Data(), &image), testCase.status) << testCase.what;
		if (testCase.message != nullptr) {
			EXPECT_NE(Log().find(testCase.message), std::string::npos)
				<< testCase.what << ": " << Log();
		}
		// a failed image leaves no region behind
		EXPECT_FALSE(region_at(kKernelLinkAddress)) << testCase.what;
	}
}


// The extra header is appended, so the real text and data segments come first in the table. A
// second segment of either kind is reported and ignored, and the load still succeeds.
TEST_F(ElfLoadTest, ExtraProgramHeaders)
{
	struct {
		uint32 type;
		uint32 flags;
		const char* message;
	} cases[] = {
		{ PT_NOTE, PF_R, "unhandled pheader type 0x4\n" },
		{ PT_NULL, 0, "unhandled pheader type 0x0\n" },
		{ PT_INTERP, PF_R, nullptr },
		{ PT_PHDR, PF_R, nullptr },
		{ PT_ARCH_UNWIND, PF_R, nullptr },
		{ PT_LOAD, 0, nullptr },
		{ PT_LOAD, PF_R | PF_W, "elf: rw already handled!\n" },
		{ PT_LOAD, PF_R | PF_X, "elf: ro already handled!\n" },
	};
	for (const auto& testCase : cases) {
		host_platform_clear_output();
		ElfFile file(test_image("kernel_x86_64"));
		Elf64_Phdr extra = {};
		extra.p_type = testCase.type;
		extra.p_flags = testCase.flags;
		// An address far from the kernel: if this header were taken into account, the text start
		// checked below would change.
		extra.p_vaddr = 0x1000;
		extra.p_memsz = 0x100;
		file.AppendProgramHeader(extra);

		preloaded_elf64_image* image = nullptr;
		ASSERT_EQ(Load(file.Data(), &image), STATUS_OK) << testCase.type;
		EXPECT_EQ(VALUE(image->text_region.start), kKernelLinkAddress);
		// Without an expected message the header must be passed over silently, so the log may not
		// mention a program header at all.
		if (testCase.message != nullptr)
			EXPECT_NE(Log().find(testCase.message), std::string::npos) << Log();
		else
			EXPECT_EQ(Log().find("pheader"), std::string::npos) << Log();
		EXPECT_EQ(Log().find("elf: invalid"), std::string::npos);
		// Frees the link address again, since the next round expects its text there.
		Unload(image);
	}
}


// The image must begin at the lower of its two segments, whichever that is, not at the text.
TEST_F(ElfLoadTest, WritableSegmentBelowTheExecutableOne)
{
	ElfFile file(test_image("kernel_x86_64"));
	// 64 KiB below the text, with an offset of 0x4e0 in its page, so the data region has to start
	// at the link address minus 0x10000.
	uint64 dataAddress = kKernelLinkAddress - 0x10000 + 0x4e0;
	patch_segment(file, PF_R | PF_W, [&](Elf64_Phdr& p) {
		p.p_vaddr = dataAddress; });
	Segments parts = segments(file);

	preloaded_elf64_image* image = nullptr;
	ASSERT_EQ(Load(file.Data(), &image), STATUS_OK);
	EXPECT_EQ(VALUE(image->data_region.start), page_down(dataAddress));
	EXPECT_EQ(VALUE(image->text_region.start), kKernelLinkAddress);
	EXPECT_EQ(Memory(dataAddress, parts.data.p_filesz),
		file.Data().substr(parts.data.p_offset, parts.data.p_filesz));
	// The text is compared from file offset 0, so this relies on the fixture's text segment
	// covering the file from its first byte.
	EXPECT_EQ(Memory(kKernelLinkAddress, parts.text.p_filesz),
		file.Data().substr(0, parts.text.p_filesz));
	EXPECT_TRUE(region_at(page_down(dataAddress)));
}


// The module is linked at 0, so its delta equals the address it was given. Both regions need the
// same delta, or references between text and data would break.
TEST_F(ElfLoadTest, ImageAtAPlatformChosenAddressMovesBothRegions)
{
	ElfFile file(test_image("boot_module_a"));
	Segments parts = segments(file);
	preloaded_elf64_image* image = nullptr;
	ASSERT_EQ(Load(file.Data(), &image), STATUS_OK);

	uint64 start = VALUE(image->text_region.start);
	EXPECT_NE(start, 0u);
	EXPECT_EQ(VALUE(image->text_region.delta), (int64)start);
	EXPECT_EQ(VALUE(image->data_region.delta), (int64)start);
	EXPECT_EQ(VALUE(image->data_region.start),
		start + page_down(parts.data.p_vaddr));
	Elf64_Ehdr header = file.Header();
	// Unlike the kernel's header, the copy in this record differs from the file: its entry point
	// has been moved along with the image.
	EXPECT_EQ(VALUE(image->elf_header.e_entry), start + header.e_entry);
	Elf64_Phdr dynamic = file.ProgramHeader(file.FindProgramHeader(PT_DYNAMIC));
	EXPECT_EQ(VALUE(image->dynamic_section.start), start + dynamic.p_vaddr);

	uint64 size = VALUE(image->data_region.start)
		+ VALUE(image->data_region.size) - start;
	// Loading does not relocate, so memory holds the plain file contents, laid out from link
	// address 0.
	std::string expected = expected_memory(file, 0, size);
	EXPECT_EQ(Memory(start, size), expected);
}


TEST_F(ElfLoadTest, ImageWithoutDynamicSectionRecordsNone)
{
	ElfFile file(test_image("boot_module_a"));
	int index = file.FindProgramHeader(PT_DYNAMIC);
	Elf64_Phdr header = file.ProgramHeader(index);
	// Turns the header into a type that the loader skips without a message.
	header.p_type = PT_INTERP;
	file.SetProgramHeader(index, header);

	preloaded_elf64_image* image = nullptr;
	ASSERT_EQ(Load(file.Data(), &image), STATUS_OK);
	// placed by the platform, so the delta is not 0
	EXPECT_NE(VALUE(image->text_region.delta), 0);
	// The delta must not be added to the missing address: 0 plus the delta would look like a
	// section at the start of the image.
	EXPECT_EQ(VALUE(image->dynamic_section.start), 0u);
	EXPECT_EQ(VALUE(image->dynamic_section.size), 0u);
	EXPECT_EQ(elf_relocate_image(image), STATUS_ERROR);
}


TEST_F(ElfLoadTest, SpanWithoutRoomInTheKernelAddressSpaceIsRefused)
{
	// A module is given a kernel address from the top 2 GiB; a span of
	// more does not fit.
	ElfFile file(test_image("boot_module_a"));
	patch_segment(file, PF_R | PF_W, [](Elf64_Phdr& p) {
		// Adds 2 GiB to the data address, which stretches the span from text to data beyond the
		// whole range.
		p.p_vaddr += 0x80000000ull; });
	preloaded_elf64_image* image = nullptr;
	EXPECT_EQ(Load(file.Data(), &image), STATUS_NO_MEMORY);
	for (memory_region* region = allocated_regions; region != nullptr;
			region = region->next)
		EXPECT_LT(region->size, 0x80000000ull);

	// The refusal must leave the loader usable: a normal module still gets an address.
	ASSERT_EQ(Load(test_image("boot_module_b"), &image), STATUS_OK);
	EXPECT_GE(VALUE(image->text_region.start), kFirstKernelRegionAddress);
}


TEST_F(ElfLoadTest, ImagesOverKernelMemoryDoNotShareItsAddresses)
{
	// Kernel-arguments memory lies right above the kernel's link address
	// region; a data segment whose memory size reaches into it must not
	// put two objects at the same kernel addresses.
	ASSERT_NE(kernel_args_malloc(100, 8), nullptr);
	uint64 argumentsAddress = get_current_virtual_address() - 0x10000;
	ElfFile file(test_image("kernel_x86_64"));
	patch_segment(file, PF_R | PF_W, [&](Elf64_Phdr& p) {
		// Makes the segment end at `argumentsAddress` + 0x100, so that it reaches just past that
		// address.
		p.p_memsz = argumentsAddress + 0x100 - p.p_vaddr; });
	preloaded_elf64_image* image = nullptr;
	ASSERT_EQ(Load(file.Data(), &image), STATUS_OK);
	uint64 start = VALUE(image->text_region.start);
	uint64 end = VALUE(image->data_region.start)
		+ VALUE(image->data_region.size);
	// The overlap is no error. The image is placed elsewhere and its delta takes up the
	// difference.
	EXPECT_NE(start, kKernelLinkAddress);
	for (uint32 i = 0; i < gKernelArgs.kernel_args_range_count; i++) {
		const address_range& range = gKernelArgs.kernel_args_ranges[i];
		// Two ranges are apart when one ends at or before the start of the other; touching ends
		// are allowed.
		EXPECT_TRUE(range.start + range.size <= start || range.start >= end)
			<< std::hex << range.start;
	}
}


// The file itself is valid. It is refused because a kernel of another class is already recorded,
// and images must match the kernel.
TEST_F(ElfLoadTest, NoImageAfterAKernelThatIsNot64Bit)
{
	preloaded_elf64_image oldKernel = {};
	oldKernel.elf_class = ELFCLASS32;
	gKernelArgs.kernel_image = &oldKernel;
	preloaded_elf64_image* image = nullptr;
	EXPECT_EQ(Load(test_image("kernel_x86_64"), &image), STATUS_ERROR);
	gKernelArgs.kernel_image = nullptr;
}


// Debug symbols are optional, so damage to the section headers must not fail the load. Symbols and
// strings are dropped together even when just one of them is bad.
TEST_F(ElfLoadTest, BadSectionHeadersOnlyCostTheSymbols)
{
	auto patch_symtab = [](ElfFile& f,
			const std::function<void(Elf64_Shdr&)>& change) {
		int index = f.FindSection(".symtab");
		Elf64_Shdr section = f.SectionHeader(index);
		change(section);
		f.SetSectionHeader(index, section);
	};
	std::function<void(ElfFile&)> patches[] = {
		[](ElfFile& f) { patch_header(f, [](Elf64_Ehdr& h) {
			// 40 is the section header size of the 32-bit format; ELF64 has 64.
			h.e_shentsize = 40; }); },
		[](ElfFile& f) { patch_header(f, [](Elf64_Ehdr& h) {
			h.e_shoff = 1u << 30; }); },
		[](ElfFile& f) { patch_header(f, [](Elf64_Ehdr& h) {
			h.e_shnum = 0xffff; }); },
		[&](ElfFile& f) { patch_symtab(f, [](Elf64_Shdr& s) {
			s.sh_link = 999; }); },
		[&](ElfFile& f) { patch_symtab(f, [&](Elf64_Shdr& s) {
			// This link leads to an existing section, but one that holds symbols rather than
			// strings.
			s.sh_link = f.FindSection(".dynsym"); }); },
		[&](ElfFile& f) { patch_symtab(f, [](Elf64_Shdr& s) {
			s.sh_size = 1u << 30; }); },
		[&](ElfFile& f) { patch_symtab(f, [](Elf64_Shdr& s) {
			// The offset is so close to 2^64 that adding the size wraps.
			s.sh_offset = ~0ull - 8; }); },
		[&](ElfFile& f) { patch_symtab(f, [](Elf64_Shdr& s) {
			// One byte short of a 24-byte symbol, so the table holds no whole entry.
			s.sh_size = 23; }); },
		[](ElfFile& f) {
			int index = f.FindSection(".strtab");
			Elf64_Shdr section = f.SectionHeader(index);
			// A size equal to the whole file runs past its end from any offset above 0.
			section.sh_size = f.Data().size();
			f.SetSectionHeader(index, section);
		},
	};
	int number = 0;
	for (const auto& patch : patches) {
		ElfFile file(test_image("kernel_x86_64"));
		patch(file);
		preloaded_elf64_image* image = nullptr;
		ASSERT_EQ(Load(file.Data(), &image), STATUS_OK) << number;
		EXPECT_EQ(VALUE(image->debug_symbols), nullptr) << number;
		EXPECT_EQ(VALUE(image->debug_string_table), nullptr) << number;
		EXPECT_EQ(VALUE(image->debug_symbol_count), 0u) << number;
		EXPECT_EQ(VALUE(image->debug_string_table_size), 0u) << number;
		number++;
	}
}


// Fills a block with a pattern and frees it, so that the kernel's record lands on old data and an
// uncleared field shows.
TEST_F(ElfLoadTest, RecordIsClearedInReusedMemory)
{
	void* dirty = kernel_args_malloc(4096, 1);
	ASSERT_NE(dirty, nullptr);
	memset(dirty, 0xa5, 4096);
	kernel_args_free(dirty);

	elf_set_load_symbols(false);
	preloaded_elf64_image* image = LoadKernel();
	ASSERT_NE(image, nullptr);
	// Confirms that the block really was reused; without that, the zero checks below would prove
	// nothing.
	EXPECT_EQ((void*)image, dirty);
	EXPECT_EQ(VALUE(image->next), nullptr);
	EXPECT_EQ(VALUE(image->name), nullptr);
	EXPECT_EQ(VALUE(image->inode), 0u);
	EXPECT_EQ(VALUE(image->debug_string_table_size), 0u);
	EXPECT_EQ(VALUE(image->text_region.id), 0);
	EXPECT_EQ(VALUE(image->data_region.id), 0);
	EXPECT_EQ(VALUE(image->syms), nullptr);
	EXPECT_EQ(VALUE(image->rel), nullptr);
	EXPECT_EQ(VALUE(image->rela), nullptr);
	EXPECT_EQ(VALUE(image->pltrel), nullptr);
	EXPECT_EQ(VALUE(image->pltrel_len), 0u);
	for (uint8 byte : image->reserved)
		EXPECT_EQ(byte, 0);
}


class ModuleLoadTest : public ElfTest {
protected:
	// Walks the list from its head, so the names come out in list order, newest first.
	std::vector<std::string> Modules()
	{
		std::vector<std::string> names;
		for (preloaded_image* image = gKernelArgs.module_images;
				image != nullptr; image = VALUE(image->next))
			names.push_back(VALUE(image->name));
		return names;
	}
};


// Each new module is put before the earlier ones. The last argument of AddFile() comes back as the
// inode in the record.
TEST_F(ModuleLoadTest, ModulesGoToTheFrontOfTheList)
{
	fDirectory->AddFile("a", test_image("boot_module_a"), 10);
	fDirectory->AddFile("b", test_image("boot_module_b"), 11);
	EXPECT_EQ(elf_load_image(fDirectory, "a"), STATUS_OK);
	EXPECT_EQ(elf_load_image(fDirectory, "b"), STATUS_OK);
	EXPECT_EQ(Modules(), (std::vector<std::string>{ "b", "a" }));
	EXPECT_EQ(VALUE(gKernelArgs.module_images->inode), 11u);
	EXPECT_EQ(VALUE(VALUE(gKernelArgs.module_images->next)->inode), 10u);
}


// A module is known by its volume and inode together, not by its name. The addresses of two
// integers serve as volume identities.
TEST_F(ModuleLoadTest, SameFileIsLoadedOncePerVolume)
{
	MemoryDirectory* other = fDirectory->AddDirectory("other");
	fDirectory->AddFile("a", test_image("boot_module_a"), 10);
	other->AddFile("a-again", test_image("boot_module_a"), 10);
	other->AddFile("c", test_image("boot_module_c"), 10);
	int volumeA = 0;
	int volumeB = 0;

	EXPECT_EQ(elf_load_image(fDirectory, "a", &volumeA), STATUS_OK);
	// Same volume and inode under another name: the call succeeds but adds no second record.
	EXPECT_EQ(elf_load_image(other, "a-again", &volumeA), STATUS_OK);
	EXPECT_EQ(Modules(), (std::vector<std::string>{ "a" }));
	// another volume may well have a file with the same inode number
	EXPECT_EQ(elf_load_image(other, "c", &volumeB), STATUS_OK);
	EXPECT_EQ(Modules(), (std::vector<std::string>{ "c", "a" }));
}


TEST_F(ModuleLoadTest, FailingModulesLeaveNoRecord)
{
	fDirectory->AddFile("text", "not an image at all, just text", 10);
	ElfFile broken(test_image("boot_module_a"));
	broken.Data().resize(broken.Data().size() / 4);
	fDirectory->AddFile("short", broken.Data(), 11);

	EXPECT_EQ(elf_load_image(fDirectory, "text"), STATUS_BAD_TYPE);
	// Which error comes back depends on where the cut falls, so any failure will do.
	EXPECT_NE(elf_load_image(fDirectory, "short"), STATUS_OK);
	EXPECT_EQ(elf_load_image(fDirectory, "missing"), STATUS_ENTRY_NOT_FOUND);
	EXPECT_TRUE(Modules().empty());
}


// The null tables also show that a module is loaded without being relocated.
TEST_F(ModuleLoadTest, ModuleRecordsAreClearedAndNotRelocated)
{
	void* dirty = kernel_args_malloc(4096, 1);
	ASSERT_NE(dirty, nullptr);
	memset(dirty, 0xa5, 4096);
	kernel_args_free(dirty);

	fDirectory->AddFile("a", test_image("boot_module_a"), 10);
	ASSERT_EQ(elf_load_image(fDirectory, "a"), STATUS_OK);
	preloaded_elf64_image* image
		= static_cast<preloaded_elf64_image*>(gKernelArgs.module_images);
	EXPECT_EQ(VALUE(image->next), nullptr);
	EXPECT_EQ(VALUE(image->syms), nullptr);
	EXPECT_EQ(VALUE(image->rel), nullptr);
	EXPECT_EQ(VALUE(image->rela), nullptr);
	EXPECT_EQ(VALUE(image->pltrel), nullptr);
	EXPECT_EQ(VALUE(image->rela_len), 0u);
	EXPECT_EQ(VALUE(image->pltrel_type), 0u);
}

}	// namespace
}	// namespace test
