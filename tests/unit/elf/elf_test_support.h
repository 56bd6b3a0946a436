// What the ELF tests share: loading image bytes through the loader's own
// file calls, and reading fields of the packed image record.
#ifndef ELF_TEST_SUPPORT_H
#define ELF_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <type_traits>

#include <boot/elf/elf.h>
#include <boot/memory/heap.h>
#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <boot/stage2.h>
#include <host_platform.h>
#include <host_vfs.h>
#include <support/status.h>

#include "helpers/elf_file.h"
#include "helpers/memory_volume.h"

// A field of a packed record as a plain value (no misaligned reference).
#define VALUE(field) ((std::remove_reference_t<decltype(field)>)(field))

namespace test {

static const uint64 kKernelLinkAddress = 0xffffffff80000000ull;

class ElfTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_EQ(heap_init(&fArgs), STATUS_OK);
		host_platform_clear_output();
		fDirectory = new MemoryDirectory("images");
	}

	void TearDown() override
	{
		gKernelArgs.kernel_image = nullptr;
		gKernelArgs.module_images = nullptr;
		gKernelArgs.driver_settings_files = nullptr;
		fDirectory->Release();
	}

	// Gives an image's memory back, so that the next image can have its
	// link address again (two images never share kernel pages).
	static void Unload(const preloaded_elf64_image* image)
	{
		uint64 textStart = VALUE(image->text_region.start);
		uint64 dataStart = VALUE(image->data_region.start);
		uint64 start = std::min(textStart, dataStart);
		uint64 end = std::max(textStart + VALUE(image->text_region.size),
			dataStart + VALUE(image->data_region.size));
		void* address;
		ASSERT_EQ(platform_kernel_address_to_bootloader_address(start,
			&address), STATUS_OK);
		EXPECT_EQ(platform_free_region(address, end - start), STATUS_OK);
	}

	// Loads `data` as an image file through a descriptor.
	status_t Load(const std::string& data, preloaded_elf64_image** _image)
	{
		std::string name = "image" + std::to_string(fNextInode);
		fDirectory->AddFile(name, data, fNextInode++);
		int fd = open_from(fDirectory, name.c_str(), kQueltOpenReadOnly);
		EXPECT_GE(fd, 0);
		preloaded_image* image = nullptr;
		status_t status = elf_load_image(fd, &image);
		quelt_close(fd);
		*_image = static_cast<preloaded_elf64_image*>(image);
		return status;
	}

	preloaded_elf64_image* LoadKernel()
	{
		preloaded_elf64_image* image = nullptr;
		EXPECT_EQ(Load(test_image("kernel_x86_64"), &image), STATUS_OK);
		return image;
	}

	// Bytes at a kernel address.
	static std::string Memory(uint64 address, uint64 size)
	{
		void* loaderAddress;
		if (platform_kernel_address_to_bootloader_address(address,
				&loaderAddress) != STATUS_OK)
			return "";
		return std::string((const char*)loaderAddress, size);
	}

	static std::string Log()
	{
		return host_platform_log_text(nullptr);
	}

	stage2_args fArgs = {};
	MemoryDirectory* fDirectory = nullptr;
	ino_t fNextInode = 100;
};

}	// namespace test

#endif
