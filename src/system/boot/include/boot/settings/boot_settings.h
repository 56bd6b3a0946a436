// The settings texts collected for the kernel (driver_settings_files of
// kernel_args) and the settings the loader acts on itself.
#ifndef BOOT_BOOT_SETTINGS_H
#define BOOT_BOOT_SETTINGS_H

#include <SupportDefs.h>
#include <boot/stage2.h>

class Directory;

// Adds one "/safemode/" record holding a copy of `text`; nothing for a
// null or empty text.
status_t add_safe_mode_settings(const char* text);

// Adds each boot argument as its own "/safemode/" record.
status_t add_stage2_driver_settings(stage2_args* args);

// Adds one record per file of home/config/settings/kernel/drivers below
// `rootDirectory`.
status_t load_driver_settings(stage2_args* args, Directory* rootDirectory);

// Applies what the loader itself reads from the settings (the 4 GiB
// memory limit).
void apply_boot_settings();

// The value of a safe-mode option ("/safemode/" first, then "kernel").
// On success *_bufferSize receives the value's full length.
status_t get_safemode_option(const char* name, char* buffer,
	size_t* _bufferSize);
bool get_safemode_boolean(const char* name, bool defaultValue);

#endif
