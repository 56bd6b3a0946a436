// The processor record's pointers, converted for the kernel at the
// hand-off. acpi_root stays a physical address.
#include <boot/kernel_args.h>

#include "../kernel_args_conversion.h"
#include "arch_start.h"


void
arch_convert_kernel_args()
{
	gKernelArgs.ucode_data = to_kernel_pointer(gKernelArgs.ucode_data,
		"microcode");
	arch_kernel_args& arch = gKernelArgs.arch_data;
	arch.local_apic = kernel_address_of((void*)(addr_t)arch.local_apic,
		"local APIC");
	arch.hpet = kernel_address_of((void*)(addr_t)arch.hpet, "HPET");
}
