// Microcode file lookup for Intel processors. The files are named after
// the processor's family, model and stepping, with the extended family and
// model fields folded in for families 6 and 15.
#include <boot/kernel_args.h>
#include <boot/loader.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "microcode.h"

namespace {

// Builds a file name from the processor's CPUID signature and loads that file into kernel
// arguments memory. Failures just return and leave ucode_data untouched, so the boot goes on
// without microcode. Every path after a successful open closes the descriptor.
const size_t kPathSize = 128;


uint32
bits(uint32 value, uint32 first, uint32 count)
{
	// count must stay below 32, as a shift by the full width is undefined.
	return (value >> first) & ((1u << count) - 1);
}

}	// namespace


bool
ucode_is_intel(const cpuid_info& leaf0)
{
	// Leaf 0 spells "GenuineIntel" across ebx, edx and ecx, in that order.
	return memcmp(&leaf0.ebx, "Genu", 4) == 0
		&& memcmp(&leaf0.edx, "ineI", 4) == 0
		&& memcmp(&leaf0.ecx, "ntel", 4) == 0;
}


void
ucode_file_path(uint32 signature, char* buffer, size_t bufferSize)
{
	uint32 stepping = bits(signature, 0, 4);
	uint32 model = bits(signature, 4, 4);
	uint32 family = bits(signature, 8, 4);
	// Signature 0x000906ea has stepping 10, family 6 + 0 and model 14 + 9 * 16 = 158, which gives
	// the name 06-9e-0a.
	if (family == 6 || family == 15) {
		family += bits(signature, 20, 8);
		model += bits(signature, 16, 4) * 16;
	}
	snprintf(buffer, bufferSize,
		"system/data/firmware/intel-ucode/%02x-%02x-%02x", family, model,
		stepping);
}


void
ucode_load(BootVolume& volume)
{
	cpuid_info info;
	get_current_cpuid(&info, 0, 0);
	if (!ucode_is_intel(info))
		return;
	get_current_cpuid(&info, 1, 0);

	char path[kPathSize];
	ucode_file_path(info.eax, path, sizeof(path));
	dprintf("ucode_load: %s\n", path);

	int fd = open_maybe_packaged(volume, path, O_RDONLY);
	if (fd < 0) {
		dprintf("ucode_load: couldn't find microcode\n");
		return;
	}
	struct stat stat;
	if (fstat(fd, &stat) != 0) {
		dprintf("ucode_load: couldn't stat microcode file\n");
		close(fd);
		return;
	}
	// The kernel is told the size in 32 bits.
	if (stat.st_size <= 0 || stat.st_size > (off_t)0xffffffff) {
		dprintf("ucode_load: couldn't read microcode file\n");
		close(fd);
		return;
	}
	size_t size = (size_t)stat.st_size;

	void* buffer = kernel_args_malloc(size, 16);
	if (buffer == nullptr) {
		close(fd);
		return;
	}
	// A short read counts as a failure, so the kernel never gets a partial file.
	if (read(fd, buffer, size) != (ssize_t)size) {
		dprintf("ucode_load: couldn't read microcode file\n");
		kernel_args_free(buffer);
		close(fd);
		return;
	}

	// Still a loader address; arch_convert_kernel_args converts it at the hand-off.
	gKernelArgs.ucode_data = buffer;
	gKernelArgs.ucode_data_size = (uint32)size;
	dprintf("ucode_load: microcode file read in memory\n");
	close(fd);
}


void
arch_ucode_load(BootVolume& volume)
{
	ucode_load(volume);
}
