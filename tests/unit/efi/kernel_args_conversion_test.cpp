// The hand-off's rewrite of every pointer the kernel reads, over records in
// real kernel-args memory of the host platform.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <boot/kernel_args.h>
#include <boot/memory/heap.h>
#include <boot/platform.h>
#include <boot/stage2.h>
#include <support/status.h>

#include "../../../src/system/boot/platform/efi/kernel_args_conversion.cpp"
#include "../../../src/system/boot/platform/efi/x86_64/arch_kernel_args.cpp"
#include "memory_regions.h"

namespace {

// What the loader had before the conversion, to compare with afterwards.
struct LoaderAddress {
	const char* field;
	void* address;
	uint64 converted;
};


// Turns a kernel address back into a loader pointer, which the tests compare with the pointer they
// saved before the conversion. A failed translation does not end the test by itself, so the loops
// below assert a non-null record before they read it.
void*
to_loader(uint64 address)
{
	void* result = nullptr;
	EXPECT_EQ(platform_kernel_address_to_bootloader_address(address, &result),
		STATUS_OK) << std::hex << address;
	return result;
}


// Names and texts must be copied into kernel-args memory: a string literal lies outside every
// region, and converting a pointer to it would stop the boot.
char*
kernel_string(const char* text)
{
	return kernel_args_strdup(text);
}


// Builds an image record whose strings and tables all lie in kernel-args memory, so each of its
// pointers can be converted. The pointers not set here stay null from the memset, which lets the
// tests check that absent tables remain absent.
preloaded_elf64_image*
new_image(const char* name)
{
	preloaded_elf64_image* image = (preloaded_elf64_image*)kernel_args_malloc(
		sizeof(preloaded_elf64_image));
	memset((void*)image, 0, sizeof(*image));
	image->elf_class = ELFCLASS64;
	image->name = kernel_string(name);
	image->syms = (Elf64_Sym*)kernel_args_malloc(64);
	image->rela = kernel_args_malloc(48);
	image->debug_string_table = kernel_string("symbols");
	return image;
}


class KernelArgsConversionTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The test bodies allocate kernel-args memory at once, so the heap comes first. A failed
		// assertion here keeps the body from running.
		ASSERT_EQ(heap_init(&fArgs), STATUS_OK);
	}

	stage2_args fArgs = {};
};


TEST_F(KernelArgsConversionTest, EveryPointerBecomesTheKernelAddressOfItsTarget)
{
	preloaded_elf64_image* kernel = new_image("kernel_x86_64");
	preloaded_elf64_image* first = new_image("module_a");
	preloaded_elf64_image* second = new_image("module_b");
	// Only the second module has these two tables, so one list covers both a set and a null
	// pointer for pltrel.
	second->pltrel = kernel_args_malloc(24);
	second->debug_symbols = (Elf64_Sym*)kernel_args_malloc(24);
	first->next = second;
	gKernelArgs.kernel_image = kernel;
	gKernelArgs.module_images = first;

	driver_settings_file* settings[2];
	for (int i = 0; i < 2; i++) {
		settings[i] = (driver_settings_file*)kernel_args_malloc(
			sizeof(driver_settings_file));
		memset((void*)settings[i], 0, sizeof(driver_settings_file));
		strcpy(settings[i]->name, i == 0 ? "kernel" : "/safemode/");
		settings[i]->text = kernel_string(i == 0 ? "load_symbols 1"
			: "disable_smp 1");
	}
	settings[0]->next = settings[1];
	gKernelArgs.driver_settings_files = settings[0];

	// The locals keep the loader's pointers, since the fields in gKernelArgs are overwritten by
	// the conversion.
	void* bootVolume = kernel_args_malloc(64, 8);
	void* log = kernel_args_malloc(40000);
	gKernelArgs.boot_volume = bootVolume;
	gKernelArgs.debug_output = log;

	// From here on the pointer fields in gKernelArgs and in the records hold kernel addresses.
	// They must go through to_loader() before anything is read through them.
	convert_kernel_args_buffers();
	convert_kernel_args_images();
	convert_kernel_args_settings();

	EXPECT_EQ(to_loader((addr_t)gKernelArgs.boot_volume), bootVolume);
	EXPECT_EQ(to_loader((addr_t)gKernelArgs.debug_output), log);
	// Buffers that were not set must stay null and not turn into some region's address.
	EXPECT_EQ((void*)gKernelArgs.display_modes, nullptr);
	EXPECT_EQ((void*)gKernelArgs.display_info, nullptr);
	EXPECT_EQ((void*)gKernelArgs.boot_splash, nullptr);

	// The kernel finds its records, names and tables through kernel
	// addresses only.
	ASSERT_EQ(to_loader((addr_t)gKernelArgs.kernel_image), kernel);
	// The local `kernel` is still a loader pointer, so the record can be read directly, but the
	// name inside it is already a kernel address.
	EXPECT_STREQ((char*)to_loader((addr_t)kernel->name), "kernel_x86_64");
	EXPECT_EQ((void*)kernel->next, nullptr);

	std::vector<std::string> names;
	// Follows the list as the kernel would: the head and each `next` are kernel addresses,
	// translated one at a time until a link is 0. This shows that the links were converted along
	// with the records they lead to.
	uint64 link = (addr_t)gKernelArgs.module_images;
	while (link != 0) {
		preloaded_elf64_image* image = (preloaded_elf64_image*)to_loader(link);
		ASSERT_NE(image, nullptr);
		names.push_back((char*)to_loader((addr_t)image->name));
		EXPECT_STREQ((char*)to_loader((addr_t)image->debug_string_table),
			"symbols");
		EXPECT_NE(to_loader((addr_t)image->syms), nullptr);
		EXPECT_NE(to_loader((addr_t)image->rela), nullptr);
		EXPECT_EQ((void*)image->rel, nullptr);
		link = (addr_t)image->next;
	}
	EXPECT_EQ(names, (std::vector<std::string>{ "module_a", "module_b" }));
	EXPECT_EQ((void*)first->pltrel, nullptr);
	EXPECT_NE(to_loader((addr_t)second->pltrel), nullptr);
	EXPECT_NE(to_loader((addr_t)second->debug_symbols), nullptr);

	std::vector<std::string> texts;
	// The same walk for the settings files; comparing the collected texts checks their number and
	// order too.
	for (uint64 address = (addr_t)gKernelArgs.driver_settings_files;
			address != 0;) {
		driver_settings_file* file = (driver_settings_file*)to_loader(address);
		ASSERT_NE(file, nullptr);
		texts.push_back((char*)to_loader((addr_t)file->text));
		address = (addr_t)file->next;
	}
	EXPECT_EQ(texts, (std::vector<std::string>{ "load_symbols 1",
		"disable_smp 1" }));
}


// A pointer outside every region would reach the kernel as a loader
// address, which means nothing to it.
TEST_F(KernelArgsConversionTest, PointerOutsideEveryRegionStopsTheBoot)
{
	// Static storage of the test program, which belongs to no region of the loader.
	static char notARegion[64];
	gKernelArgs.boot_volume = notARegion;
	// A death test runs its statement in a child process, so the abort ends only the child and
	// gKernelArgs is unchanged here for the next part.
	EXPECT_DEATH(convert_kernel_args_buffers(),
		"Unable to convert boot volume at 0x[0-9a-f]+ to a kernel address");

	gKernelArgs.boot_volume = nullptr;
	preloaded_elf64_image* module = new_image("module");
	// The other pointers of this module are valid or null, so the relocations are the one field
	// that can stop the conversion, and the message has to name them.
	module->rel = notARegion;
	gKernelArgs.module_images = module;
	EXPECT_DEATH(convert_kernel_args_images(), "Unable to convert image "
		"relocations");

	gKernelArgs.module_images = nullptr;
	driver_settings_file* file = (driver_settings_file*)kernel_args_malloc(
		sizeof(driver_settings_file));
	memset((void*)file, 0, sizeof(*file));
	file->text = notARegion;
	gKernelArgs.driver_settings_files = file;
	EXPECT_DEATH(convert_kernel_args_settings(), "Unable to convert settings "
		"text");
}


TEST_F(KernelArgsConversionTest, NullStaysNull)
{
	EXPECT_EQ(kernel_address_of(nullptr, "nothing"), 0u);
	// The four pointers that new_image() fills are cleared below, which leaves the class as the
	// only value in the record that is not zero.
	preloaded_elf64_image* image = new_image("module");
	image->name = nullptr;
	image->syms = nullptr;
	image->rela = nullptr;
	image->debug_string_table = nullptr;
	convert_preloaded_image(image);
	// Packed records: compare values, never bind to the fields.
	const uint8* bytes = (const uint8*)image;
	// Every byte of the record is zero apart from the class.
	for (size_t i = 0; i < sizeof(*image); i++) {
		// The skipped byte holds ELFCLASS64, which is 2.
		if (i != offsetof(preloaded_image, elf_class)) {
			ASSERT_EQ(bytes[i], 0) << i;
		}
	}
}

// The register pages recorded as device ranges get kernel addresses of
// their own; the ACPI root stays physical.
TEST_F(KernelArgsConversionTest, DevicePagesAndMicrocodeBecomeKernelAddresses)
{
	arch_kernel_args& arch = gKernelArgs.arch_data;
	arch.local_apic = mmu_map_physical_memory(0xfee00000, 0x400, 3);
	// The address lies 0x10 bytes into its page, so a conversion that kept only the page address
	// would be noticed.
	arch.hpet = mmu_map_physical_memory(0xfed00010, 0x10, 3);
	arch.acpi_root = 0x7f77d014;
	void* ucode = kernel_args_malloc(3000);
	gKernelArgs.ucode_data = ucode;

	arch_convert_kernel_args();

	uint64 apic = arch.local_apic;
	uint64 hpet = arch.hpet;
	EXPECT_GE(apic, kFirstKernelRegionAddress);
	EXPECT_GE(hpet, kFirstKernelRegionAddress);
	// The HPET's offset in its page is kept.
	EXPECT_EQ(hpet % 4096, 0x10u);
	// Translating back gives the full physical address, as the loader reaches device registers at
	// their physical addresses.
	EXPECT_EQ(to_loader(apic), (void*)(addr_t)0xfee00000);
	EXPECT_EQ(to_loader(hpet), (void*)(addr_t)0xfed00010);
	EXPECT_EQ(to_loader((addr_t)gKernelArgs.ucode_data), ucode);
	EXPECT_EQ((uint64)arch.acpi_root, 0x7f77d014u);

	// Without the devices both stay 0.
	arch.local_apic = 0;
	arch.hpet = 0;
	gKernelArgs.ucode_data = nullptr;
	// The three fields converted by the first run were cleared above, so this run gets null input
	// and not kernel addresses.
	arch_convert_kernel_args();
	EXPECT_EQ((uint64)arch.local_apic, 0u);
	EXPECT_EQ((uint64)arch.hpet, 0u);
	EXPECT_EQ((void*)gKernelArgs.ucode_data, nullptr);
}

}	// namespace
