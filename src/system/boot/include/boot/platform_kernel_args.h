// The EFI platform's part of kernel_args. Interface header.
#ifndef BOOT_PLATFORM_KERNEL_ARGS_H
#define BOOT_PLATFORM_KERNEL_ARGS_H

#include <SupportDefs.h>

static const uint32 kMaxSerialPorts = 4;

#pragma pack(push, 4)

struct platform_kernel_args {
	// I/O base ports of the legacy serial ports, for the kernel.
	uint16 serial_ports[kMaxSerialPorts];
	uint8 reserved0[8];
	uint16 reserved1;		// cleared by efi_main first of all
	uint8 reserved2[22];
};

#pragma pack(pop)

static_assert(sizeof(platform_kernel_args) == 40, "platform_kernel_args size");
static_assert(offsetof(platform_kernel_args, serial_ports) == 0x00, "layout");
static_assert(offsetof(platform_kernel_args, reserved0) == 0x08, "layout");
static_assert(offsetof(platform_kernel_args, reserved1) == 0x10, "layout");
static_assert(offsetof(platform_kernel_args, reserved2) == 0x12, "layout");

#endif
