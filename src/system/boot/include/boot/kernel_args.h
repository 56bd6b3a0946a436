// The boot information record for the kernel, and kernel-args memory: the
// allocator for everything the kernel must still see after the hand-off.
// The record's layout is a binary interface with the separately built
// kernel: 64-bit fields are aligned to 4 bytes only, and the display and
// syslog fields from 0xba4 to 0xbcf are packed without any alignment.
// Interface header: shared by loader and host code.
#ifndef BOOT_KERNEL_ARGS_H
#define BOOT_KERNEL_ARGS_H

#include <SupportDefs.h>
#include <boot/memory/address_range.h>
#include <boot/arch_kernel_args.h>
#include <boot/settings/driver_settings_file.h>
#include <boot/platform_kernel_args.h>
#include <boot/preloaded_image.h>

static const uint32 kMaxPhysicalMemoryRanges = 32;
static const uint32 kMaxPhysicalAllocatedRanges = 32;
static const uint32 kMaxVirtualAllocatedRanges = 32;
static const uint32 kMaxKernelArgsRanges = 20;

static const uint32 kKernelArgsVersion = 1;

#define KERNEL_ARGS_PACKED __attribute__((packed))

#pragma pack(push, 4)

struct kernel_args_frame_buffer {
	address_range physical_buffer;
	uint32 bytes_per_row;
	uint16 width;
	uint16 height;
	uint8 depth;
	uint8 enabled;
	uint8 reserved[2];
};

struct kernel_args {
	uint32 args_size;
	uint32 args_version;

	preloaded_image* kernel_image;
	preloaded_image* module_images;		// singly linked, newest first

	uint32 physical_memory_count;
	address_range physical_memory[kMaxPhysicalMemoryRanges];
	uint32 physical_allocated_count;
	address_range physical_allocated[kMaxPhysicalAllocatedRanges];
	uint32 virtual_allocated_count;
	address_range virtual_allocated[kMaxVirtualAllocatedRanges];
	uint32 kernel_args_range_count;
	address_range kernel_args_ranges[kMaxKernelArgsRanges];
	uint64 ignored_memory_size;

	uint32 cpu_count;
	address_range cpu_stacks[kMaxCpuCount];

	void* boot_volume;					// flat message, 8-byte aligned
	uint32 boot_volume_size;

	driver_settings_file* driver_settings_files;

	kernel_args_frame_buffer frame_buffer;

	void* display_modes;
	uint16 display_mode_count;
	uint8 reserved0;
	void* display_info KERNEL_ARGS_PACKED;
	void* debug_output KERNEL_ARGS_PACKED;
	uint8 reserved1[8];
	uint32 debug_output_size KERNEL_ARGS_PACKED;
	uint32 save_previous_syslog KERNEL_ARGS_PACKED;
	uint8 keep_debug_syslog;

	platform_kernel_args platform_data;
	arch_kernel_args arch_data;

	void* boot_splash;
	void* ucode_data;
	uint32 ucode_data_size;
};

#pragma pack(pop)

#undef KERNEL_ARGS_PACKED

extern kernel_args gKernelArgs;

// Operations on the range arrays of gKernelArgs.
status_t insert_physical_memory_range(uint64 start, uint64 size);
status_t remove_physical_memory_range(uint64 start, uint64 size);
status_t insert_physical_allocated_range(uint64 start, uint64 size);
status_t insert_virtual_allocated_range(uint64 start, uint64 size);
uint64 total_physical_memory();
// Drops physical memory above 4 GiB, counting it in ignored_memory_size.
void ignore_physical_memory_ranges_beyond_4gb();
// Whether the limit above was asked for; a platform that fills
// physical_memory later applies it again then.
bool physical_memory_limited_to_4gb();

// Memory the kernel keeps: carved from 64 KiB chunks, or a region of its
// own for large requests; every chunk and region is listed in
// kernel_args_ranges. Returns a loader address, or null.
void* kernel_args_malloc(size_t size, uint8 alignment = 1);
char* kernel_args_strdup(const char* text);
// Only the most recent allocation carved from the current chunk is given
// back; anything else stays allocated for the kernel.
void kernel_args_free(void* address);

// The binding layout, field by field.
static_assert(sizeof(void*) == 8, "kernel_args holds 64-bit pointers");
static_assert(sizeof(kernel_args) == 3744, "kernel_args size");
static_assert(sizeof(kernel_args_frame_buffer) == 28, "frame buffer size");

#define KERNEL_ARGS_OFFSET(field, offset) \
	static_assert(offsetof(kernel_args, field) == offset, \
		"kernel_args layout: " #field)

KERNEL_ARGS_OFFSET(args_size, 0x000);
KERNEL_ARGS_OFFSET(args_version, 0x004);
KERNEL_ARGS_OFFSET(kernel_image, 0x008);
KERNEL_ARGS_OFFSET(module_images, 0x010);
KERNEL_ARGS_OFFSET(physical_memory_count, 0x018);
KERNEL_ARGS_OFFSET(physical_memory, 0x01c);
KERNEL_ARGS_OFFSET(physical_allocated_count, 0x21c);
KERNEL_ARGS_OFFSET(physical_allocated, 0x220);
KERNEL_ARGS_OFFSET(virtual_allocated_count, 0x420);
KERNEL_ARGS_OFFSET(virtual_allocated, 0x424);
KERNEL_ARGS_OFFSET(kernel_args_range_count, 0x624);
KERNEL_ARGS_OFFSET(kernel_args_ranges, 0x628);
KERNEL_ARGS_OFFSET(ignored_memory_size, 0x768);
KERNEL_ARGS_OFFSET(cpu_count, 0x770);
KERNEL_ARGS_OFFSET(cpu_stacks, 0x774);
KERNEL_ARGS_OFFSET(boot_volume, 0xb74);
KERNEL_ARGS_OFFSET(boot_volume_size, 0xb7c);
KERNEL_ARGS_OFFSET(driver_settings_files, 0xb80);
KERNEL_ARGS_OFFSET(frame_buffer.physical_buffer, 0xb88);
KERNEL_ARGS_OFFSET(frame_buffer.bytes_per_row, 0xb98);
KERNEL_ARGS_OFFSET(frame_buffer.width, 0xb9c);
KERNEL_ARGS_OFFSET(frame_buffer.height, 0xb9e);
KERNEL_ARGS_OFFSET(frame_buffer.depth, 0xba0);
KERNEL_ARGS_OFFSET(frame_buffer.enabled, 0xba1);
KERNEL_ARGS_OFFSET(frame_buffer.reserved, 0xba2);
KERNEL_ARGS_OFFSET(display_modes, 0xba4);
KERNEL_ARGS_OFFSET(display_mode_count, 0xbac);
KERNEL_ARGS_OFFSET(reserved0, 0xbae);
KERNEL_ARGS_OFFSET(display_info, 0xbaf);
KERNEL_ARGS_OFFSET(debug_output, 0xbb7);
KERNEL_ARGS_OFFSET(reserved1, 0xbbf);
KERNEL_ARGS_OFFSET(debug_output_size, 0xbc7);
KERNEL_ARGS_OFFSET(save_previous_syslog, 0xbcb);
KERNEL_ARGS_OFFSET(keep_debug_syslog, 0xbcf);
KERNEL_ARGS_OFFSET(platform_data, 0xbd0);
KERNEL_ARGS_OFFSET(platform_data.serial_ports, 0xbd0);
KERNEL_ARGS_OFFSET(platform_data.reserved0, 0xbd8);
KERNEL_ARGS_OFFSET(platform_data.reserved1, 0xbe0);
KERNEL_ARGS_OFFSET(platform_data.reserved2, 0xbe2);
KERNEL_ARGS_OFFSET(arch_data, 0xbf8);
KERNEL_ARGS_OFFSET(arch_data.time_conversion_factor, 0xbf8);
KERNEL_ARGS_OFFSET(arch_data.cpu_clock_speed, 0xbfc);
KERNEL_ARGS_OFFSET(arch_data.pml4_physical, 0xc04);
KERNEL_ARGS_OFFSET(arch_data.pml4_virtual, 0xc08);
KERNEL_ARGS_OFFSET(arch_data.reserved0, 0xc10);
KERNEL_ARGS_OFFSET(arch_data.kernel_virtual_end, 0xc54);
KERNEL_ARGS_OFFSET(arch_data.reserved1, 0xc5c);
KERNEL_ARGS_OFFSET(arch_data.apic_timer_frequency, 0xc64);
KERNEL_ARGS_OFFSET(arch_data.local_apic_physical, 0xc68);
KERNEL_ARGS_OFFSET(arch_data.local_apic, 0xc6c);
KERNEL_ARGS_OFFSET(arch_data.io_apic_physical, 0xc74);
KERNEL_ARGS_OFFSET(arch_data.cpu_apic_ids, 0xc78);
KERNEL_ARGS_OFFSET(arch_data.cpu_apic_versions, 0xd78);
KERNEL_ARGS_OFFSET(arch_data.hpet_physical, 0xe78);
KERNEL_ARGS_OFFSET(arch_data.hpet, 0xe7c);
KERNEL_ARGS_OFFSET(arch_data.acpi_root, 0xe84);
KERNEL_ARGS_OFFSET(boot_splash, 0xe8c);
KERNEL_ARGS_OFFSET(ucode_data, 0xe94);
KERNEL_ARGS_OFFSET(ucode_data_size, 0xe9c);

#undef KERNEL_ARGS_OFFSET

#endif
