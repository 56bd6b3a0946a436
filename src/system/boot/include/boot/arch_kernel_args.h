// The x86-64 part of kernel_args. Its 64-bit fields are 4-byte aligned
// only, like the rest of the record. Interface header.
#ifndef BOOT_ARCH_KERNEL_ARGS_H
#define BOOT_ARCH_KERNEL_ARGS_H

#include <SupportDefs.h>

static const uint32 kMaxCpuCount = 64;

#pragma pack(push, 4)

struct arch_kernel_args {
	uint32 time_conversion_factor;	// microseconds per TSC cycle << 32
	uint64 cpu_clock_speed;			// TSC frequency in Hz
	uint32 pml4_physical;
	uint64 pml4_virtual;
	uint8 reserved0[68];
	uint64 kernel_virtual_end;		// rounded up to 2 MiB
	uint8 reserved1[8];
	uint32 apic_timer_frequency;
	uint32 local_apic_physical;
	uint64 local_apic;				// register page, converted at hand-off
	uint32 io_apic_physical;
	uint32 cpu_apic_ids[kMaxCpuCount];
	uint32 cpu_apic_versions[kMaxCpuCount];
	uint32 hpet_physical;
	uint64 hpet;					// register page, converted at hand-off
	uint64 acpi_root;				// physical address of the RSDP
};

#pragma pack(pop)

static_assert(sizeof(arch_kernel_args) == 660, "arch_kernel_args size");
static_assert(offsetof(arch_kernel_args, time_conversion_factor) == 0x000,
	"layout");
static_assert(offsetof(arch_kernel_args, cpu_clock_speed) == 0x004, "layout");
static_assert(offsetof(arch_kernel_args, pml4_physical) == 0x00c, "layout");
static_assert(offsetof(arch_kernel_args, pml4_virtual) == 0x010, "layout");
static_assert(offsetof(arch_kernel_args, reserved0) == 0x018, "layout");
static_assert(offsetof(arch_kernel_args, kernel_virtual_end) == 0x05c,
	"layout");
static_assert(offsetof(arch_kernel_args, reserved1) == 0x064, "layout");
static_assert(offsetof(arch_kernel_args, apic_timer_frequency) == 0x06c,
	"layout");
static_assert(offsetof(arch_kernel_args, local_apic_physical) == 0x070,
	"layout");
static_assert(offsetof(arch_kernel_args, local_apic) == 0x074, "layout");
static_assert(offsetof(arch_kernel_args, io_apic_physical) == 0x07c,
	"layout");
static_assert(offsetof(arch_kernel_args, cpu_apic_ids) == 0x080, "layout");
static_assert(offsetof(arch_kernel_args, cpu_apic_versions) == 0x180,
	"layout");
static_assert(offsetof(arch_kernel_args, hpet_physical) == 0x280, "layout");
static_assert(offsetof(arch_kernel_args, hpet) == 0x284, "layout");
static_assert(offsetof(arch_kernel_args, acpi_root) == 0x28c, "layout");

#endif
