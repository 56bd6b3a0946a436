// ELF images: loaded as the kernel would be (headers, the two segments,
// the symbol copy) and, when that worked, relocated. The image is a file
// of a memory disk, read through a loader descriptor.
#include <boot/elf/elf.h>
#include <boot/vfs/vfs.h>
#include <host_vfs.h>

#include "loader_harness.h"

namespace {

static const uint64 kPageMask = 0xfff;


void
check_region(const elf_region& region, const char* what)
{
	uint64 start = region.start;
	uint64 size = region.size;
	if ((start & kPageMask) != 0 || (size & kPageMask) != 0 || size == 0)
		fuzz::fail("%s region %#llx + %#llx is not whole pages\n", what,
			(unsigned long long)start, (unsigned long long)size);
}


void
load_and_relocate(const uint8_t* data, size_t size)
{
	// On the stack with its creation reference: never deleted by the loader.
	MemoryDisk file(data, size, "kernel_x86_64");
	int fd = open_node(&file, kQueltOpenReadOnly);
	if (fd < 0)
		return;

	preloaded_image* image = nullptr;
	status_t status = elf_load_image(fd, &image);
	quelt_close(fd);
	if (status != STATUS_OK)
		return;
	if (image == nullptr || image->elf_class != 2)
		fuzz::fail("elf_load_image() succeeded without a 64-bit record\n");

	preloaded_elf64_image* image64 = static_cast<preloaded_elf64_image*>(image);
	check_region(image64->text_region, "text");
	check_region(image64->data_region, "data");
	elf_relocate_image(image);
}

}	// namespace


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	fuzz::begin_input();
	load_and_relocate(data, size);
	fuzz::end_input();
	return 0;
}
