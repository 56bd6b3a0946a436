// Which files are the kernel and the modules: kernel paths in order, the
// module directories with their fallback, and whether a volume is bootable.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include <boot/volume/BootVolume.h>
#include <boot/elf/elf.h>
#include <boot/memory/heap.h>
#include <boot/kernel_args.h>
#include <boot/loader.h>
#include <boot/stage2.h>
#include <host_platform.h>
#include <host_vfs.h>
#include <support/status.h>

#include "helpers/elf_file.h"
#include "helpers/memory_volume.h"

namespace test {
namespace {

// Turns a struct field into a temporary of its own type. The gtest macros take their arguments by
// reference, and this way they bind to the copy and not to the member.
#define VALUE(field) ((std::remove_reference_t<decltype(field)>)(field))

std::string
log_text()
{
	return host_platform_log_text(nullptr);
}


// Gives the status as the loader logs it: lowercase hex digits without a prefix. The cast prints a
// negative status as its 32-bit pattern, at most eight digits.
std::string
hex(status_t status)
{
	char text[16];
	snprintf(text, sizeof(text), "%x", (unsigned)status);
	return text;
}


// Only the class byte differs from the good kernel, so a refusal can come from nothing but the
// class check.
std::string
kernel_32_bit()
{
	ElfFile file(test_image("kernel_x86_64"));
	Elf64_Ehdr header = file.Header();
	header.e_ident[EI_CLASS] = ELFCLASS32;
	file.SetHeader(header);
	return file.Data();
}


class LoaderTest : public ::testing::Test {
protected:
	// The log and the kernel arguments are global. Clearing the output matters because some tests
	// compare the whole log with an empty string.
	void SetUp() override
	{
		ASSERT_EQ(heap_init(&fArgs), STATUS_OK);
		host_platform_clear_output();
		fRoot = new MemoryDirectory("volume");
		fSystem = fRoot->AddDirectory("system");
	}

	// The volume gives up its references before the root directory loses the fixture's own. The
	// image pointers outlive a test, so they are reset to keep the next one from finding old
	// images in the list.
	void TearDown() override
	{
		fVolume.Unset();
		fRoot->Release();
		gKernelArgs.kernel_image = nullptr;
		gKernelArgs.module_images = nullptr;
	}

	// Each test calls this once its tree is filled. BootableVolumes leaves it out, because
	// is_bootable makes its own temporary volume and the reference counts are checked afterwards.
	void Mount()
	{
		ASSERT_EQ(fVolume.SetTo(fRoot), STATUS_OK);
	}

	// The loader puts each new image at the head of the list, so the names come out in reverse
	// load order.
	std::vector<std::string> Modules()
	{
		std::vector<std::string> names;
		for (preloaded_image* image = gKernelArgs.module_images;
				image != nullptr; image = VALUE(image->next))
			names.push_back(VALUE(image->name));
		return names;
	}

	stage2_args fArgs = {};
	MemoryDirectory* fRoot = nullptr;
	MemoryDirectory* fSystem = nullptr;
	BootVolume fVolume;
	ino_t fInode = 100;
};


// The same file name exists in both directories with different content, so the content tells which
// one was searched. "systemx/file" shows that the prefix must be the whole component "system", not
// just its letters.
TEST_F(LoaderTest, SystemPathsAreOpenedInTheSystemDirectory)
{
	fSystem->AddFile("kernel_x86_64", "in system", 10);
	fRoot->AddFile("kernel_x86_64", "in root", 11);
	fRoot->AddFileAt("systemx/file", "in systemx", 12);
	Mount();

	struct {
		const char* path;
		const char* content;
	} cases[] = {
		{ "system/kernel_x86_64", "in system" },
		{ "kernel_x86_64", "in root" },
		{ "systemx/file", "in systemx" },
	};
	for (const auto& testCase : cases) {
		int fd = open_maybe_packaged(fVolume, testCase.path,
			kQueltOpenReadOnly);
		ASSERT_GE(fd, 0) << testCase.path;
		char buffer[32] = {};
		// Reading one byte less than the buffer keeps a zero at the end for the string comparison.
		EXPECT_GT(quelt_read(fd, buffer, sizeof(buffer) - 1), 0);
		EXPECT_STREQ(buffer, testCase.content);
		quelt_close(fd);
	}
	// On failure the status is returned in place of a descriptor.
	EXPECT_EQ(open_maybe_packaged(fVolume, "system/missing",
		kQueltOpenReadOnly), STATUS_ENTRY_NOT_FOUND);
}


TEST_F(LoaderTest, BootableVolumes)
{
	MemoryDirectory* empty = new MemoryDirectory("empty");
	EXPECT_FALSE(is_bootable(empty));
	empty->Release();

	MemoryDirectory* noSystem = new MemoryDirectory("nosystem");
	// A kernel in the root directory does not make a volume bootable; it has to be in "system".
	noSystem->AddFile("kernel_x86_64", "x", 10);
	EXPECT_FALSE(is_bootable(noSystem));
	noSystem->Release();

	EXPECT_FALSE(is_bootable(fRoot));
	// The content is no ELF image, yet the volume counts as bootable: only the presence of a
	// kernel file is checked, not whether it loads.
	fSystem->AddFile("kernel_x86", "any bytes", 11);
	EXPECT_TRUE(is_bootable(fRoot));
	// the temporary volume gave its references back
	EXPECT_EQ(fRoot->References(), 1);
	EXPECT_EQ(fSystem->References(), 1);
}


TEST_F(LoaderTest, KernelIsLoadedAndRelocated)
{
	fSystem->AddFile("kernel_x86_64", test_image("kernel_x86_64"), 10);
	Mount();
	ASSERT_EQ(load_kernel(&fArgs, fVolume), STATUS_OK);

	preloaded_elf64_image* image
		= static_cast<preloaded_elf64_image*>(gKernelArgs.kernel_image);
	ASSERT_NE(image, nullptr);
	// The image is named after the file alone, without the "system/" part of the path.
	EXPECT_STREQ(VALUE(image->name), "kernel_x86_64");
	EXPECT_NE(VALUE(image->syms), nullptr);
	EXPECT_NE(VALUE(image->rela), nullptr);
	EXPECT_NE(log_text().find("load kernel kernel_x86_64...\n"),
		std::string::npos);
	EXPECT_EQ(Modules().size(), 0u);
}


// A kernel at the first path that cannot be loaded, and a good one at the
// second: the second is loaded, and the log tells both attempts.
class KernelFallbackTest : public LoaderTest {
protected:
	// "kernel_x86" is the path tried first, so the unusable content goes there. The caller's
	// content must fail with STATUS_BAD_TYPE, because that status is expected in the log.
	void ExpectFallbackFrom(const std::string& first)
	{
		fSystem->AddFile("kernel_x86", first, 10);
		fSystem->AddFile("kernel_x86_64", test_image("kernel_x86_64"), 11);
		Mount();
		ASSERT_EQ(load_kernel(&fArgs, fVolume), STATUS_OK);
		preloaded_image* image = gKernelArgs.kernel_image;
		ASSERT_NE(image, nullptr);
		EXPECT_STREQ(VALUE(image->name), "kernel_x86_64");
		EXPECT_EQ(VALUE(image->elf_class), ELFCLASS64);

		std::string log = log_text();
		// The dots after the name keep this from matching the line for "kernel_x86_64".
		size_t tried = log.find("load kernel kernel_x86...\n");
		size_t failed = log.find("loading kernel failed: "
			+ hex(STATUS_BAD_TYPE) + "!\n");
		size_t next = log.find("load kernel kernel_x86_64...\n");
		size_t used = log.find("using kernel system/kernel_x86_64 instead\n");
		ASSERT_NE(tried, std::string::npos) << log;
		ASSERT_NE(failed, std::string::npos) << log;
		ASSERT_NE(next, std::string::npos) << log;
		ASSERT_NE(used, std::string::npos) << log;
		// The order matters as well: the first failure is reported before the second attempt, and
		// the fallback is announced only after that attempt has begun.
		EXPECT_LT(tried, failed);
		EXPECT_LT(failed, next);
		EXPECT_LT(next, used);
	}
};


TEST_F(KernelFallbackTest, PastAThirtyTwoBitKernel)
{
	ExpectFallbackFrom(kernel_32_bit());
}


TEST_F(KernelFallbackTest, PastAFileThatIsNoImage)
{
	// The file is long enough to hold an ELF header, but its bytes lack the ELF magic.
	ExpectFallbackFrom(std::string(4096, 'x'));
}


TEST_F(LoaderTest, OnlyAThirtyTwoBitKernelIsRefused)
{
	fSystem->AddFile("kernel_x86", kernel_32_bit(), 10);
	Mount();
	// The second path does not exist, and its absence does not replace the more telling status of
	// the kernel that was found but refused.
	EXPECT_EQ(load_kernel(&fArgs, fVolume), STATUS_BAD_TYPE);
	EXPECT_NE(log_text().find("loading kernel failed: "
		+ hex(STATUS_BAD_TYPE) + "!\n"), std::string::npos);
	// A missing candidate leaves no trace in the log.
	EXPECT_EQ(log_text().find("kernel_x86_64"), std::string::npos);
	EXPECT_EQ(gKernelArgs.kernel_image, nullptr);
}


TEST_F(LoaderTest, NoLoadableKernelReportsTheLastFailure)
{
	// Each path is tried once; the last one's status is the answer.
	fSystem->AddFile("kernel_x86", kernel_32_bit(), 10);
	// 64 bytes are exactly one Elf64_Ehdr, so the header can be read in full but has no magic.
	fSystem->AddFile("kernel_x86_64", std::string(64, '\0'), 11);
	Mount();
	EXPECT_EQ(load_kernel(&fArgs, fVolume), STATUS_BAD_TYPE);
	std::string log = log_text();
	EXPECT_NE(log.find("load kernel kernel_x86_64...\n"), std::string::npos);
	size_t failures = 0;
	for (size_t at = log.find("loading kernel failed"); at != std::string::npos;
			at = log.find("loading kernel failed", at + 1))
		failures++;
	EXPECT_EQ(failures, 2u) << log;
	EXPECT_EQ(log.find("using kernel"), std::string::npos);
	EXPECT_EQ(gKernelArgs.kernel_image, nullptr);
}


TEST_F(LoaderTest, MissingKernelIsNotFoundQuietly)
{
	Mount();
	EXPECT_EQ(load_kernel(&fArgs, fVolume), STATUS_ENTRY_NOT_FOUND);
	EXPECT_EQ(log_text(), "");
}


TEST_F(LoaderTest, RelocationFailureIsReported)
{
	ElfFile file(test_image("kernel_x86_64"));
	int index = file.FindDynamicSymbol("gCounters");
	Elf64_Sym symbol = file.DynamicSymbol(index);
	// An undefined symbol has no address in the image, so relocations that use it cannot be
	// resolved. Loading itself still succeeds.
	symbol.st_shndx = SHN_UNDEF;
	file.SetDynamicSymbol(index, symbol);
	fSystem->AddFile("kernel_x86_64", file.Data(), 10);
	Mount();

	EXPECT_EQ(load_kernel(&fArgs, fVolume), STATUS_MISSING_SYMBOL);
	EXPECT_NE(log_text().find("relocating kernel failed: "
		+ hex(STATUS_MISSING_SYMBOL) + "!\n"), std::string::npos);
	// The image is recorded before relocation and stays recorded when that fails, so a non-null
	// kernel_image does not mean a usable kernel; the returned status has to be checked.
	EXPECT_NE(gKernelArgs.kernel_image, nullptr);
}


TEST_F(LoaderTest, ModulesFromTheBootDirectories)
{
	MemoryDirectory* boot = fSystem->MakePath("add-ons/kernel/boot");
	boot->AddFile("a", test_image("boot_module_a"), 20);
	// One bad file is logged and skipped; the modules after it still load and the result stays
	// STATUS_OK.
	boot->AddFile("broken", "no ELF here", 21);
	boot->AddFile("b", test_image("boot_module_b"), 22);
	fRoot->MakePath("home/config/add-ons/kernel/boot")->AddFile("c",
		test_image("boot_module_c"), 23);
	// This one must not show up, since the fallback directories are not used when a boot directory
	// exists.
	fSystem->MakePath("add-ons/kernel/bus_managers")->AddFile("fallback",
		test_image("boot_module_c"), 24);
	Mount();

	EXPECT_EQ(load_modules(&fArgs, fVolume), STATUS_OK);
	// the first directory is listed twice, its modules load once
	EXPECT_EQ(Modules(), (std::vector<std::string>{ "c", "b", "a" }));
	EXPECT_NE(log_text().find("Could not load \"broken\" error "
		+ hex(STATUS_BAD_TYPE) + "\n"), std::string::npos);
	EXPECT_EQ(boot->References(), 1);
}


TEST_F(LoaderTest, ManyModulesLoadWhatFitsAndLeaveRoomForTheBoot)
{
	// Every module takes kernel-arguments memory; 2,000 of them used up
	// the ranges that memory is listed in, and the loader halted.
	std::string module = test_image("boot_module_a");
	MemoryDirectory* boot = fSystem->MakePath("add-ons/kernel/boot");
	const int kModules = 2000;
	for (int i = 0; i < kModules; i++) {
		char name[32];
		snprintf(name, sizeof(name), "module_%04d", i);
		boot->AddFile(name, module, 1000 + i);
	}
	Mount();

	EXPECT_EQ(load_modules(&fArgs, fVolume), STATUS_OK);
	std::vector<std::string> modules = Modules();
	// The lower bound catches a loader that gives up far too early, the upper one shows that the
	// limit was really reached.
	EXPECT_GT(modules.size(), 100u);
	EXPECT_LT(modules.size(), (size_t)kModules);
	// The first ones, in directory order (the list is newest first).
	EXPECT_EQ(modules.back(), "module_0000");
	char first[32];
	// Modules load in order from number 0, so the count of loaded ones is also the number of the
	// first one skipped: after 150 modules that would be "module_0150".
	snprintf(first, sizeof(first), "module_%04d", (int)modules.size());
	EXPECT_NE(log_text().find("load_modules: kernel arguments memory is full, "
		"\"" + std::string(first) + "\" and every later module skipped\n"),
		std::string::npos) << log_text().substr(0, 2000);
	EXPECT_NE(log_text().find("load_modules: "
		+ std::to_string(modules.size()) + " modules loaded, the rest "
		"skipped\n"), std::string::npos);

	// What the rest of the boot needs still fits.
	EXPECT_LE(gKernelArgs.kernel_args_range_count + 4, kMaxKernelArgsRanges);
	// Each of these allocations may need a range of its own, which is why four ranges have to be
	// free above.
	for (int i = 0; i < 4; i++)
		EXPECT_NE(kernel_args_malloc(40000, 8), nullptr);
}


TEST_F(LoaderTest, FallbackDirectoriesWhenNoBootDirectoryExists)
{
	// There is no "boot" directory in the tree, so the loader turns to the three fallback
	// directories, in the order bus_managers, partitioning_systems, file_systems.
	MemoryDirectory* addons = fSystem->MakePath("add-ons/kernel");
	addons->MakePath("bus_managers")->AddFile("bus", test_image("boot_module_a"),
		30);
	addons->MakePath("partitioning_systems")->AddFile("map",
		test_image("boot_module_b"), 31);
	addons->MakePath("file_systems")->AddFile("fs", test_image("boot_module_c"),
		32);
	Mount();

	EXPECT_EQ(load_modules(&fArgs, fVolume), STATUS_OK);
	// partitioning_systems is scanned again at the end but not reloaded
	EXPECT_EQ(Modules(), (std::vector<std::string>{ "fs", "map", "bus" }));
	EXPECT_EQ(log_text().find("Could not load"), std::string::npos);
}


TEST_F(LoaderTest, OneEmptyBootDirectoryPreventsTheFallback)
{
	MemoryDirectory* addons = fSystem->MakePath("add-ons/kernel");
	addons->MakePath("bus_managers")->AddFile("bus", test_image("boot_module_a"),
		30);
	addons->MakePath("partitioning_systems")->AddFile("map",
		test_image("boot_module_b"), 31);
	// An existing boot directory turns the fallback off even when it is empty, so "bus" is not
	// loaded. "map" still is, because partitioning_systems is scanned at the end in either case.
	fRoot->MakePath("home/config/non-packaged/add-ons/kernel/boot");
	Mount();

	EXPECT_EQ(load_modules(&fArgs, fVolume), STATUS_OK);
	EXPECT_EQ(Modules(), (std::vector<std::string>{ "map" }));
}


TEST_F(LoaderTest, NoModulesAnywhere)
{
	Mount();
	// Modules are optional: finding none is a success and logs nothing.
	EXPECT_EQ(load_modules(&fArgs, fVolume), STATUS_OK);
	EXPECT_TRUE(Modules().empty());
	EXPECT_EQ(log_text(), "");
}

}	// namespace
}	// namespace test
