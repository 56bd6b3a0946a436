// Microcode file lookup over a fake processor and fake files. The
// microcode code is compiled into the test inside its own namespace, with
// the processor, the file calls, kernel-args memory and the log replaced
// (the calls whose arguments are loader types are renamed, so that
// argument-dependent lookup cannot reach the real ones).
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <boot/kernel_args.h>
#include <boot/loader.h>
#include <boot/volume/BootVolume.h>

#include "../../../src/system/boot/platform/efi/x86_64/cpuid.h"

namespace efi_ucode {

#include "log_recorder.h"

using ::BootVolume;

kernel_args gKernelArgs;
// The fake processor's answers: leaf 0 returns sLeaf0, and a request for another leaf returns
// sLeaf1.
cpuid_info sLeaf0;
cpuid_info sLeaf1;
std::map<std::string, std::string> sFiles;
// Path of the file that is open now, empty when none is. The fakes look the file up by this and
// ignore the descriptor, so only one file can be open at a time.
std::string sOpened;
bool sStatFails;
ssize_t sReadShortBy;
// Owns the buffers handed out by kernel_args_malloc() until TearDown() deletes them.
std::vector<std::vector<char>*> sAllocations;
void* sFreed;


status_t
fake_get_current_cpuid(cpuid_info* info, uint32 leaf, uint32)
{
	*info = leaf == 0 ? sLeaf0 : sLeaf1;
	return 0;
}


int
fake_open_maybe_packaged(BootVolume&, const char* path, int)
{
	if (sFiles.count(path) == 0)
		return -1;
	sOpened = path;
	return 3;
}


int
fake_fstat(int, struct stat* info)
{
	if (sStatFails)
		return -1;
	info->st_size = sFiles[sOpened].size();
	return 0;
}


ssize_t
fake_read(int, void* buffer, size_t size)
{
	const std::string& data = sFiles[sOpened];
	// The shortfall comes off the end: for the six bytes of "update" and a shortfall of 1, five
	// bytes are copied and returned. It must not exceed the data's length, because the subtraction
	// is unsigned.
	size_t length = std::min(size, data.size()) - sReadShortBy;
	memcpy(buffer, data.data(), length);
	return length;
}


int
fake_close(int)
{
	sOpened.clear();
	return 0;
}


void*
kernel_args_malloc(size_t size, uint8)
{
	sAllocations.push_back(new std::vector<char>(size));
	return sAllocations.back()->data();
}


void
kernel_args_free(void* address)
{
	// Only notes the address. The buffer stays in sAllocations, so TearDown() deletes it just
	// once. A free of null looks the same as no free at all.
	sFreed = address;
}

// The renames have to follow the system headers, or the declarations of fstat, read and close in
// there would be renamed too.
#define get_current_cpuid fake_get_current_cpuid
#define open_maybe_packaged fake_open_maybe_packaged
#define fstat fake_fstat
#define read fake_read
#define close fake_close
#include "../../../src/system/boot/platform/efi/x86_64/microcode.cpp"
#undef get_current_cpuid
#undef open_maybe_packaged
#undef fstat
#undef read
#undef close

}	// namespace efi_ucode

namespace {

// CPUID spreads the vendor string over ebx, edx and ecx, in that order: "GenuineIntel" becomes
// "Genu", "ineI" and "ntel". The name needs at least 12 characters.
cpuid_info
vendor(const char* name)
{
	cpuid_info info = {};
	memcpy(&info.ebx, name, 4);
	memcpy(&info.edx, name + 4, 4);
	memcpy(&info.ecx, name + 8, 4);
	return info;
}


class MicrocodeTest : public testing::Test {
protected:
	void SetUp() override
	{
		efi_ucode::gKernelArgs = {};
		efi_ucode::sLog.clear();
		efi_ucode::sLeaf0 = vendor("GenuineIntel");
		// Family 6, model 0x9e, stepping 0xa.
		efi_ucode::sLeaf1 = { 0x000906ea, 0, 0, 0 };
		efi_ucode::sFiles.clear();
		efi_ucode::sStatFails = false;
		efi_ucode::sReadShortBy = 0;
		efi_ucode::sFreed = nullptr;
	}

	void TearDown() override
	{
		for (auto* allocation : efi_ucode::sAllocations)
			delete allocation;
		efi_ucode::sAllocations.clear();
	}

	BootVolume fVolume;
};

const char* const kPath = "system/data/firmware/intel-ucode/06-9e-0a";


TEST_F(MicrocodeTest, FileNameFromTheProcessorSignature)
{
	// 0x00050654 is family 6 with extended model 5 and model 5, so the model part is 55.
	// 0x00100f22 adds extended family 1 to 0xf, which gives 10. In 0x00050523 the family is 5, so
	// the extended model 5 is dropped and the model stays 02.
	const struct {
		uint32 signature;
		const char* name;
	} kCases[] = {
		{ 0x000906ea, "06-9e-0a" },
		// Extended model only counts for families 6 and 15; the extended
		// family is added to 15.
		{ 0x00050654, "06-55-04" },
		{ 0x00100f22, "10-02-02" },
		{ 0x00000f29, "0f-02-09" },
		{ 0x00050523, "05-02-03" },
	};
	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testCase.name);
		char path[128];
		efi_ucode::ucode_file_path(testCase.signature, path, sizeof(path));
		EXPECT_EQ(std::string(path),
			std::string("system/data/firmware/intel-ucode/") + testCase.name);
	}
}


TEST_F(MicrocodeTest, LoadsTheFileForTheKernel)
{
	// The length is given because the data holds zero bytes, at which a plain C string would end:
	// four bytes plus the six of "update" make 10.
	efi_ucode::sFiles[kPath] = std::string("\x01\x00\x00\x00update", 10);
	efi_ucode::ucode_load(fVolume);

	void* data = efi_ucode::gKernelArgs.ucode_data;
	uint32 size = efi_ucode::gKernelArgs.ucode_data_size;
	ASSERT_NE(data, nullptr);
	EXPECT_EQ(size, 10u);
	EXPECT_EQ(memcmp(data, efi_ucode::sFiles[kPath].data(), 10), 0);
	EXPECT_EQ(efi_ucode::sLog, std::string("ucode_load: ") + kPath + "\n"
		"ucode_load: microcode file read in memory\n");
	// fake_close() empties the path, so this shows that the file was closed.
	EXPECT_TRUE(efi_ucode::sOpened.empty());
}


TEST_F(MicrocodeTest, OtherVendorsLoadNothingAndLogNothing)
{
	// The file is there, so only the vendor can be the reason that nothing is loaded.
	efi_ucode::sFiles[kPath] = "update";
	efi_ucode::sLeaf0 = vendor("AuthenticAMD");
	efi_ucode::ucode_load(fVolume);
	void* data = efi_ucode::gKernelArgs.ucode_data;
	EXPECT_EQ(data, nullptr);
	EXPECT_EQ(efi_ucode::sLog, "");
}


TEST_F(MicrocodeTest, FailuresLeaveNoMicrocode)
{
	const std::string kLooking = std::string("ucode_load: ") + kPath + "\n";
	// Each case compares the whole log, so an additional message fails it as well. Only the short
	// read expects a buffer to be given back.
	const struct {
		const char* name;
		bool present;
		std::string data;
		bool statFails;
		ssize_t shortBy;
		std::string log;
		bool freed;
	} kCases[] = {
		{ "no file", false, "", false, 0,
			kLooking + "ucode_load: couldn't find microcode\n", false },
		{ "stat fails", true, "update", true, 0,
			kLooking + "ucode_load: couldn't stat microcode file\n", false },
		{ "short read", true, "update", false, 1,
			kLooking + "ucode_load: couldn't read microcode file\n", true },
		{ "empty file", true, "", false, 0,
			kLooking + "ucode_load: couldn't read microcode file\n", false },
	};
	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testCase.name);
		// Drops the log, files and kernel args of the previous case, which would otherwise spoil
		// the exact comparisons. Buffers pile up until TearDown().
		SetUp();
		if (testCase.present)
			efi_ucode::sFiles[kPath] = testCase.data;
		efi_ucode::sStatFails = testCase.statFails;
		efi_ucode::sReadShortBy = testCase.shortBy;

		efi_ucode::ucode_load(fVolume);
		void* data = efi_ucode::gKernelArgs.ucode_data;
		uint32 size = efi_ucode::gKernelArgs.ucode_data_size;
		EXPECT_EQ(data, nullptr);
		EXPECT_EQ(size, 0u);
		EXPECT_EQ(efi_ucode::sLog, testCase.log);
		EXPECT_EQ(efi_ucode::sFreed != nullptr, testCase.freed);
		EXPECT_TRUE(efi_ucode::sOpened.empty());
	}
}

}	// namespace
