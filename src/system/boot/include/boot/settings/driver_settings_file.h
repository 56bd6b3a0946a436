// One settings text handed to the kernel: an entry of the
// driver_settings_files list of kernel_args, in kernel-args memory.
// Byte-packed. Interface header.
#ifndef BOOT_DRIVER_SETTINGS_FILE_H
#define BOOT_DRIVER_SETTINGS_FILE_H

#include <SupportDefs.h>

static const size_t kDriverSettingsNameLength = 32;

#pragma pack(push, 1)

struct driver_settings_file {
	driver_settings_file* next;
	char name[kDriverSettingsNameLength];	// NUL-terminated, cut to 31
	char* text;								// NUL-terminated
	uint32 text_size;						// without the NUL
};

#pragma pack(pop)

static_assert(sizeof(driver_settings_file) == 52, "driver_settings_file size");
static_assert(offsetof(driver_settings_file, next) == 0x00, "layout");
static_assert(offsetof(driver_settings_file, name) == 0x08, "layout");
static_assert(offsetof(driver_settings_file, text) == 0x28, "layout");
static_assert(offsetof(driver_settings_file, text_size) == 0x30, "layout");

#endif
