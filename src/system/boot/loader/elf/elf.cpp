// Loading ELF64 images: header checks, the two loadable segments placed in
// one region at the link address, the symbol tables for the kernel
// debugger, and the list of loaded modules.
#include <boot/elf/elf.h>

#include <boot/settings/driver_settings.h>
#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <boot/vfs/vfs.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <support/status.h>
#include <sys/stat.h>
#include <unistd.h>

// Turns an open ELF64 file into a preloaded_image record with its segments in memory. Create()
// checks the file header and Load() picks the segments, places them, moves the addresses to where
// they landed and, if sLoadElfSymbols is set, copies the symbol tables. The overload taking a
// directory also skips modules that are already loaded and links new records into gKernelArgs.
// What the kernel reads later lies in kernel-args memory, while scratch tables are on the heap.
// elf_init() has to run before the first load for the setting to count.
static const uint64 kPageMask = kPageSize - 1;

// Stays true when there are no "kernel" settings, because elf_init() then returns before touching
// it.
static bool sLoadElfSymbols = true;

// Loader-side note of each loaded module, to recognise the same file
// again: inode numbers are unique only within one volume.
struct loaded_module {
	loaded_module* next;
	// Serves as an identity only: it is compared, never dereferenced.
	const void* volume;
	ino_t inode;
};

static loaded_module* sLoadedModules;


void
elf_init()
{
	void* settings = load_driver_settings("kernel");
	if (settings == nullptr)
		return;
	sLoadElfSymbols = get_driver_boolean_parameter(settings, "load_symbols",
		false, false);
	unload_driver_settings(settings);
}


void
elf_set_load_symbols(bool load)
{
	sLoadElfSymbols = load;
}


bool
elf_load_symbols()
{
	return sLoadElfSymbols;
}


static LOADER_NORETURN void
conversion_failed(uint64 address)
{
	panic("Couldn't convert address %#lx", (unsigned long)address);
}


// A short read counts as failure, so callers never work on a partly filled buffer.
static bool
read_exactly(int fd, uint64 offset, void* buffer, uint64 size)
{
	// Keeps the casts below from changing sign. A size of 2^64 - 1 would otherwise become -1 and
	// could equal an error result.
	if (offset > INT64_MAX || size > SSIZE_MAX)
		return false;
	return read_pos(fd, (off_t)offset, buffer, size) == (ssize_t)size;
}


static bool
file_range_valid(uint64 offset, uint64 size, uint64 fileSize)
{
	// Subtracts instead of adding, because offset + size could wrap. Offset 0x3000 and size 0x1000
	// in a file of 0x3800 bytes: 0x1000 exceeds the remaining 0x800, so the range is refused.
	return offset <= fileSize && size <= fileSize - offset;
}


struct ELF64Class {
	static const uint8 kIdentClass = ELFCLASS64;
	typedef Elf64_Ehdr Ehdr;
	typedef Elf64_Phdr Phdr;
	typedef Elf64_Shdr Shdr;
	typedef Elf64_Sym Sym;
	typedef preloaded_elf64_image ImageType;
};


// Create() must come first, since Load() works from the header stored in the record. When either
// fails no record is left, and the caller must not use or free the pointer.
template<typename Class>
class ELFLoader {
public:
	typedef typename Class::Ehdr Ehdr;
	typedef typename Class::Phdr Phdr;
	typedef typename Class::Shdr Shdr;
	typedef typename Class::Sym Sym;
	typedef typename Class::ImageType ImageType;

	static status_t Create(int fd, preloaded_image** _image);
	static status_t Load(int fd, preloaded_image* image);

private:
	static status_t _FindSegments(ImageType* image, const Phdr* headers,
		int32 count, int32* _textIndex, int32* _dataIndex);
	static status_t _LoadSegments(int fd, ImageType* image,
		const Phdr* headers, int32 textIndex, int32 dataIndex);
	static status_t _LoadSegment(int fd, const elf_region& region,
		const Phdr& header, int32 index);
	static void _LoadSymbols(int fd, ImageType* image, uint64 fileSize);
};


template<typename Class>
status_t
ELFLoader<Class>::Create(int fd, preloaded_image** _image)
{
	ImageType* image = (ImageType*)kernel_args_malloc(sizeof(ImageType), 1);
	if (image == nullptr)
		return STATUS_NO_MEMORY;
	// Kernel-args memory is not cleared, and the kernel reads every field.
	memset(image, 0, sizeof(ImageType));

	// The record is packed: the header is checked in an aligned copy.
	Ehdr header;
	// The entry size has to match exactly: Load() multiplies by it and then indexes the table as
	// an array of Phdr. A file shorter than the header fails here too.
	if (!read_exactly(fd, 0, &header, sizeof(Ehdr))
		|| memcmp(header.e_ident, "\x7f" "ELF", 4) != 0
		|| header.e_ident[EI_CLASS] != Class::kIdentClass
		|| header.e_ident[EI_DATA] != ELFDATA2LSB
		|| header.e_phoff == 0
		|| header.e_phentsize != sizeof(Phdr)) {
		kernel_args_free(image);
		return STATUS_BAD_TYPE;
	}

	memcpy(&image->elf_header, &header, sizeof(Ehdr));
	image->elf_class = Class::kIdentClass;
	*_image = image;
	return STATUS_OK;
}


// The page-rounded region of a loadable segment; refuses sizes that do not
// add up or wrap around.
static status_t
set_region(elf_region& region, const Elf64_Phdr& header)
{
	// The region is sized from p_memsz, so a larger p_filesz would read past its end.
	if (header.p_filesz > header.p_memsz)
		return STATUS_BAD_DATA;
	// Needed only for the overflow test; the sum itself is not used.
	uint64 fileEnd;
	if (__builtin_add_overflow(header.p_offset, header.p_filesz, &fileEnd))
		return STATUS_BAD_DATA;

	// The offset within the first page counts towards the size. With 4 KiB pages, p_vaddr 0x201234
	// and p_memsz 0x2000 give 0x234 + 0x2000 = 0x2234, rounded up to 0x3000, so the region runs
	// from 0x201000 to 0x204000. The second test keeps the rounding from wrapping to 0.
	uint64 size;
	if (__builtin_add_overflow(header.p_vaddr & kPageMask, header.p_memsz,
			&size)
		|| size > UINT64_MAX - kPageMask)
		return STATUS_BAD_DATA;
	size = ROUND_UP(size, kPageSize);

	uint64 start = header.p_vaddr & ~kPageMask;
	uint64 end;
	if (__builtin_add_overflow(start, size, &end))
		return STATUS_BAD_DATA;

	// Still link addresses; _LoadSegments() later moves start and replaces delta.
	region.start = start;
	region.size = size;
	// Negated as unsigned: a start of 2^63 has no negative int64.
	region.delta = (int64)(0 - start);
	return STATUS_OK;
}


static bool
regions_overlap(const elf_region& a, const elf_region& b)
{
	// The ends are exclusive, so regions that merely touch do not overlap: 0x1000-0x3000 and
	// 0x3000-0x4000 pass. The sums cannot wrap, as set_region() has checked them.
	return a.start < b.start + b.size && b.start < a.start + a.size;
}


template<typename Class>
status_t
ELFLoader<Class>::_FindSegments(ImageType* image, const Phdr* headers,
	int32 count, int32* _textIndex, int32* _dataIndex)
{
	// A size of 0 marks a region as not found yet; the loop and the final check rely on it.
	image->text_region.size = 0;
	image->data_region.size = 0;

	for (int32 i = 0; i < count; i++) {
		const Phdr& header = headers[i];
		switch (header.p_type) {
			case PT_LOAD:
			{
				// Writable is tested first, so a segment that is readable, writable and executable
				// becomes the data region. One that is neither writable nor executable is skipped.
				bool writable = (header.p_flags & (PF_R | PF_W)) == (PF_R | PF_W);
				bool executable = (header.p_flags & PF_X) != 0;
				elf_region* region;
				int32* index;
				if (writable) {
					// Only the first match is used. Further ones are logged and left out of the
					// image, without failing the load.
					if (image->data_region.size != 0) {
						dprintf("elf: rw already handled!\n");
						continue;
					}
					region = &image->data_region;
					index = _dataIndex;
				} else if (executable) {
					if (image->text_region.size != 0) {
						dprintf("elf: ro already handled!\n");
						continue;
					}
					region = &image->text_region;
					index = _textIndex;
				} else
					continue;

				if (set_region(*region, header) != STATUS_OK) {
					dprintf("elf: invalid segment %d\n", (int)i);
					return STATUS_BAD_DATA;
				}
				*index = i;
				break;
			}
			case PT_DYNAMIC:
				// A link address for now; Load() adds the delta once the image has its place.
				image->dynamic_section.start = header.p_vaddr;
				image->dynamic_section.size = header.p_memsz;
				break;
			case PT_INTERP:
			case PT_PHDR:
			case PT_ARCH_UNWIND:
				break;
			default:
				dprintf("unhandled pheader type 0x%x\n",
					(unsigned)header.p_type);
				break;
		}
	}

	if (image->text_region.size == 0 || image->data_region.size == 0) {
		dprintf("Couldn't find both text and data segment!\n");
		return STATUS_BAD_DATA;
	}
	// Each region is zero-filled to its end, and the kernel maps them with
	// different protections: they must not share a page.
	if (regions_overlap(image->text_region, image->data_region)) {
		dprintf("elf: text and data segment overlap\n");
		return STATUS_BAD_DATA;
	}
	return STATUS_OK;
}


template<typename Class>
status_t
ELFLoader<Class>::_LoadSegment(int fd, const elf_region& region,
	const Phdr& header, int32 index)
{
	// region.start is already the page-aligned kernel address, so only the offset within the page
	// is added. With 4 KiB pages, p_vaddr 0x201234 in a region moved to 0x80201000 loads at
	// 0x80201234.
	uint64 address = region.start + (header.p_vaddr & kPageMask);
	void* destination;
	if (platform_kernel_address_to_bootloader_address(address, &destination)
			!= STATUS_OK)
		conversion_failed(address);

	// Reads p_filesz bytes only. The rest, up to p_memsz, keeps the zeros that _LoadSegments()
	// wrote beforehand.
	if (!read_exactly(fd, header.p_offset, destination, header.p_filesz)) {
		dprintf("error reading in seg %d\n", (int)index);
		return STATUS_BAD_DATA;
	}
	return STATUS_OK;
}


template<typename Class>
status_t
ELFLoader<Class>::_LoadSegments(int fd, ImageType* image, const Phdr* headers,
	int32 textIndex, int32 dataIndex)
{
	elf_region& text = image->text_region;
	elf_region& data = image->data_region;
	// These are references into the record, not copies: once text.start or data.start is moved
	// below, low.start and high.start have moved as well.
	elf_region& low = text.start <= data.start ? text : data;
	elf_region& high = text.start <= data.start ? data : text;

	// The span from the lower start to the higher end, whichever region
	// ends last.
	uint64 size = max_c(low.start + low.size, high.start + high.size)
		- low.start;
	// Asks for the link address. The image may end up elsewhere, which the shift below makes up
	// for.
	void* address = (void*)(addr_t)low.start;
	if (platform_allocate_region(&address, size, kRegionImage, false)
			!= STATUS_OK)
		return STATUS_NO_MEMORY;

	// A span the kernel's address space has no room for leaves no address
	// to load to: the image is refused, the loader goes on.
	uint64 kernelAddress;
	if (platform_bootloader_address_to_kernel_address(address, &kernelAddress)
			!= STATUS_OK) {
		platform_free_region(address, size);
		return STATUS_NO_MEMORY;
	}

	// Cleared as a whole: the space around the file data (page heads and
	// tails, uninitialised data, the gap between the regions) reads as 0.
	memset(address, 0, size);

	// Must be computed before the starts change. Both regions move by the same amount, which keeps
	// their distance as linked: with low.start 0x200000 and kernelAddress 0x80200000 the shift is
	// 0x80000000, and data linked at 0x240000 goes to 0x80240000. A move downwards wraps around in
	// unsigned arithmetic and still comes out right.
	uint64 shift = kernelAddress - low.start;
	uint64 textLinkStart = text.start;
	uint64 dataLinkStart = data.start;
	text.start += shift;
	data.start += shift;
	text.delta = text.start - textLinkStart;
	data.delta = data.start - dataLinkStart;

	status_t status = _LoadSegment(fd, text, headers[textIndex], textIndex);
	if (status == STATUS_OK)
		status = _LoadSegment(fd, data, headers[dataIndex], dataIndex);
	// Both segments share one allocation, so a failure in either gives back the whole span. The
	// record itself is freed by Load().
	if (status != STATUS_OK) {
		platform_free_region(address, size);
		return status;
	}
	return STATUS_OK;
}


// Symbols are optional: an early return leaves the debug fields as Load() cleared them, and the
// image still loads. The fields are set only after both tables have been read completely.
template<typename Class>
void
ELFLoader<Class>::_LoadSymbols(int fd, ImageType* image, uint64 fileSize)
{
	Ehdr header;
	memcpy(&header, &image->elf_header, sizeof(Ehdr));
	if (header.e_shnum == 0)
		return;
	if (header.e_shentsize != sizeof(Shdr)) {
		dprintf("elf: unexpected section header size %u\n",
			(unsigned)header.e_shentsize);
		return;
	}

	// Cannot overflow: e_shnum has 16 bits, so the table is at most 65535 * 64 bytes, about 4 MB.
	uint64 tableSize = (uint64)header.e_shnum * sizeof(Shdr);
	if (!file_range_valid(header.e_shoff, tableSize, fileSize))
		return;
	Shdr* sections = (Shdr*)malloc(tableSize);
	if (sections == nullptr) {
		dprintf("error allocating space for section headers\n");
		return;
	}

	const Shdr* symbols = nullptr;
	const Shdr* strings = nullptr;
	// If the read fails, symbols stays null and the check further down frees the section headers.
	if (read_exactly(fd, header.e_shoff, sections, tableSize)) {
		for (int32 i = 0; i < header.e_shnum; i++) {
			if (sections[i].sh_type == SHT_SYMTAB) {
				symbols = &sections[i];
				break;
			}
		}
	}
	// sh_link of a symbol table is the section index of its string table. It comes from the file,
	// so it is checked against the section count before it is used as an index.
	if (symbols != nullptr && symbols->sh_link < header.e_shnum
		&& sections[symbols->sh_link].sh_type == SHT_STRTAB)
		strings = &sections[symbols->sh_link];

	// Both tables come from the file and have 32-bit counts in the record.
	if (strings == nullptr
		|| symbols->sh_size / sizeof(Sym) == 0
		|| symbols->sh_size / sizeof(Sym) > UINT32_MAX
		|| strings->sh_size == 0 || strings->sh_size > UINT32_MAX
		|| !file_range_valid(symbols->sh_offset, symbols->sh_size, fileSize)
		|| !file_range_valid(strings->sh_offset, strings->sh_size, fileSize)) {
		free(sections);
		return;
	}

	void* symbolCopy = kernel_args_malloc(symbols->sh_size, 8);
	if (symbolCopy == nullptr
		|| !read_exactly(fd, symbols->sh_offset, symbolCopy,
			symbols->sh_size)) {
		kernel_args_free(symbolCopy);
		free(sections);
		return;
	}
	char* stringCopy = (char*)kernel_args_malloc(strings->sh_size, 1);
	if (stringCopy == nullptr
		|| !read_exactly(fd, strings->sh_offset, stringCopy,
			strings->sh_size)) {
		kernel_args_free(stringCopy);
		kernel_args_free(symbolCopy);
		free(sections);
		return;
	}

	image->debug_symbols = (Sym*)symbolCopy;
	image->debug_symbol_count = symbols->sh_size / sizeof(Sym);
	image->debug_string_table = stringCopy;
	image->debug_string_table_size = strings->sh_size;
	free(sections);
}


template<typename Class>
status_t
ELFLoader<Class>::Load(int fd, preloaded_image* _image)
{
	ImageType* image = static_cast<ImageType*>(_image);
	Ehdr header;
	memcpy(&header, &image->elf_header, sizeof(Ehdr));

	struct stat info;
	// An unknown size becomes 0. file_range_valid() then refuses the section table, so the image
	// loads without symbols.
	uint64 fileSize = fstat(fd, &info) == 0 && info.st_size > 0
		? (uint64)info.st_size : 0;

	size_t headersSize = (size_t)header.e_phnum * header.e_phentsize;
	// malloc(0) may return null, which would look like a lack of memory.
	Phdr* headers = (Phdr*)malloc(headersSize > 0 ? headersSize : 1);
	if (headers == nullptr) {
		dprintf("error allocating space for program headers\n");
		kernel_args_free(image);
		return STATUS_NO_MEMORY;
	}

	status_t status = STATUS_OK;
	int32 textIndex = -1;
	int32 dataIndex = -1;
	if (!read_exactly(fd, header.e_phoff, headers, headersSize))
		status = STATUS_ERROR;
	if (status == STATUS_OK) {
		status = _FindSegments(image, headers, header.e_phnum, &textIndex,
			&dataIndex);
	}
	if (status == STATUS_OK)
		status = _LoadSegments(fd, image, headers, textIndex, dataIndex);
	// The record goes away on any failure up to here. Later steps cannot fail the load.
	if (status != STATUS_OK) {
		free(headers);
		kernel_args_free(image);
		return status;
	}

	// Without a PT_DYNAMIC the start stays 0, which says "none".
	if (image->dynamic_section.start != 0)
		image->dynamic_section.start += image->text_region.delta;
	// The entry point moves with the text region: 0x201000 with a delta of 0x80000000 becomes
	// 0x80201000. The change is made in the aligned copy, which is then written back to the packed
	// record.
	header.e_entry += image->text_region.delta;
	memcpy(&image->elf_header, &header, sizeof(Ehdr));

	// Has to precede _LoadSymbols(), which leaves these fields alone when it gives up.
	image->debug_symbol_count = 0;
	image->debug_string_table_size = 0;
	image->debug_symbols = nullptr;
	image->debug_string_table = nullptr;
	if (sLoadElfSymbols)
		_LoadSymbols(fd, image, fileSize);

	free(headers);
	return STATUS_OK;
}


// The record comes back unlinked, with name, inode and next still zero; putting it into a list is
// up to the caller.
status_t
elf_load_image(int fd, preloaded_image** _image)
{
	const preloaded_image* kernel = gKernelArgs.kernel_image;
	if (kernel != nullptr && kernel->elf_class != ELFCLASS64)
		return STATUS_ERROR;

	preloaded_image* image;
	status_t status = ELFLoader<ELF64Class>::Create(fd, &image);
	if (status != STATUS_OK)
		return status;
	status = ELFLoader<ELF64Class>::Load(fd, image);
	if (status != STATUS_OK)
		return status;

	*_image = image;
	return STATUS_OK;
}


static bool
module_loaded(const void* volume, ino_t inode)
{
	for (loaded_module* module = sLoadedModules; module != nullptr;
			module = module->next) {
		if (module->volume == volume && module->inode == inode)
			return true;
	}
	return false;
}


// A module that is already loaded counts as success and gets no second record.
static status_t
load_module(int fd, const char* name, const void* volume)
{
	struct stat info;
	if (fstat(fd, &info) != 0)
		return errno;
	if (module_loaded(volume, info.st_ino))
		return STATUS_OK;

	// Allocated before the image is loaded, so that running out of memory here never leaves a
	// loaded image to undo.
	loaded_module* module = (loaded_module*)malloc(sizeof(loaded_module));
	if (module == nullptr)
		return STATUS_NO_MEMORY;

	preloaded_image* image;
	status_t status = elf_load_image(fd, &image);
	if (status != STATUS_OK) {
		free(module);
		return status;
	}

	// The name is copied into kernel-args memory, because the caller's string need not outlast
	// this call.
	image->name = kernel_args_strdup(name);
	image->inode = info.st_ino;
	// Added at the head, so the list runs from the last loaded module to the first.
	image->next = gKernelArgs.module_images;
	gKernelArgs.module_images = image;

	module->volume = volume;
	module->inode = info.st_ino;
	module->next = sLoadedModules;
	sLoadedModules = module;
	return STATUS_OK;
}


status_t
elf_load_image(Directory* directory, const char* name, const void* volume)
{
	// A negative result is itself a status code and is passed on as it is.
	int fd = open_from(directory, name, O_RDONLY);
	if (fd < 0)
		return fd;
	status_t status = load_module(fd, name, volume);
	close(fd);
	return status;
}
