// The microcode update file of Intel processors, loaded from the boot
// volume for the kernel, which applies it.
#ifndef EFI_X86_64_MICROCODE_H
#define EFI_X86_64_MICROCODE_H

#include <SupportDefs.h>

#include "cpuid.h"

class BootVolume;

// Whether CPUID leaf 0 names an Intel processor.
bool ucode_is_intel(const cpuid_info& leaf0);

// The file's path on the boot volume for the family, model and stepping in
// EAX of CPUID leaf 1.
void ucode_file_path(uint32 signature, char* buffer, size_t bufferSize);

// Sets ucode_data and ucode_data_size of kernel_args when the file for
// this processor exists; logs and leaves them cleared otherwise.
void ucode_load(BootVolume& volume);

// The architecture's part of platform_load_ucode.
void arch_ucode_load(BootVolume& volume);

#endif
