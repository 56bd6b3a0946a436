// The settings texts handed to the kernel (boot arguments, the volume's
// settings files, the menu's safe-mode text) and the few settings the
// loader reads back itself.
#include <boot/settings/boot_settings.h>

#include <boot/settings/driver_settings.h>
#include <boot/settings/driver_settings_file.h>
#include <boot/kernel_args.h>
#include <boot/vfs/vfs.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <support/status.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver_settings_private.h"

static const char* const kSafeModeSettingsName = "/safemode/";
static const char* const kVolumeSettingsDirectory
	= "home/config/settings/kernel/drivers";
// Far beyond any real settings text.
static const int64 kMaxKernelSettingsFileSize = 1024 * 1024;


// Puts a new record for `text` (already in kernel-args memory) at the
// front of the kernel's list. The record is cleared first: kernel-args
// memory is not.
static status_t
add_settings_record(const char* name, char* text, size_t textSize)
{
	driver_settings_file* file = (driver_settings_file*)kernel_args_malloc(
		sizeof(driver_settings_file), 1);
	if (file == nullptr)
		return STATUS_NO_MEMORY;

	memset(file, 0, sizeof(driver_settings_file));
	strlcpy(file->name, name, sizeof(file->name));
	file->text = text;
	file->text_size = (uint32)textSize;
	file->next = gKernelArgs.driver_settings_files;
	gKernelArgs.driver_settings_files = file;
	return STATUS_OK;
}


status_t
add_safe_mode_settings(const char* text)
{
	if (text == nullptr || text[0] == '\0')
		return STATUS_OK;

	size_t length = strlen(text);
	if (length > UINT32_MAX)
		return STATUS_BAD_VALUE;
	char* copy = (char*)kernel_args_malloc(length + 1, 1);
	if (copy == nullptr)
		return STATUS_NO_MEMORY;
	memcpy(copy, text, length + 1);

	status_t status = add_settings_record(kSafeModeSettingsName, copy, length);
	if (status != STATUS_OK)
		kernel_args_free(copy);
	return status;
}


status_t
add_stage2_driver_settings(stage2_args* args)
{
	if (args == nullptr || args->arguments == nullptr)
		return STATUS_OK;

	for (int32 i = 0; i < args->argument_count; i++) {
		const char* argument = args->arguments[i];
		if (argument == nullptr)
			break;
		add_safe_mode_settings(argument);
	}
	return STATUS_OK;
}


// Copies one settings file into kernel-args memory and records it. The
// text is handed to the kernel whole, whatever its length; only a file no
// settings text ever needs is refused, so that a stray large file cannot
// use up the kernel's memory (or the 32-bit size of the record).
static status_t
copy_settings_file(const char* name, int fd)
{
	struct stat info;
	if (fstat(fd, &info) != 0)
		return errno;
	if (info.st_size < 0)
		return STATUS_BAD_DATA;
	if (info.st_size > kMaxKernelSettingsFileSize) {
		dprintf("settings file \"%s\" has %ld bytes, more than the %ld "
			"that are handed to the kernel\n", name, (long)info.st_size,
			(long)kMaxKernelSettingsFileSize);
		return STATUS_BAD_DATA;
	}

	size_t size = (size_t)info.st_size;
	char* text = (char*)kernel_args_malloc(size + 1, 1);
	if (text == nullptr)
		return STATUS_NO_MEMORY;
	if (read(fd, text, size) != (ssize_t)size) {
		kernel_args_free(text);
		return STATUS_IO_ERROR;
	}
	text[size] = '\0';

	status_t status = add_settings_record(name, text, size);
	if (status != STATUS_OK)
		kernel_args_free(text);
	return status;
}


static status_t
load_settings_file(Directory* directory, const char* name, void*)
{
	int fd = open_from(directory, name, O_RDONLY);
	if (fd < 0)
		return fd;
	status_t status = copy_settings_file(name, fd);
	close(fd);
	return status;
}


status_t
load_driver_settings(stage2_args* args, Directory* rootDirectory)
{
	(void)args;
	int fd = open_from(rootDirectory, kVolumeSettingsDirectory, O_RDONLY);
	if (fd < 0)
		return fd;

	return load_directory_entries(fd, load_settings_file, nullptr);
}


static bool
memory_limit_requested(void* settings)
{
	return settings != nullptr
		&& get_driver_boolean_parameter(settings, "4gb_memory_limit", false,
			false);
}


void
apply_boot_settings()
{
	void* kernelSettings = load_driver_settings("kernel");
	void* safeModeSettings = load_driver_settings(kSafeModeSettingsName);

	if (memory_limit_requested(kernelSettings)
		|| memory_limit_requested(safeModeSettings))
		ignore_physical_memory_ranges_beyond_4gb();

	unload_driver_settings(kernelSettings);
	unload_driver_settings(safeModeSettings);
}


static status_t
copy_option(void* settings, const char* name, char* buffer,
	size_t* _bufferSize)
{
	const char* value = get_driver_parameter(settings, name, nullptr, nullptr);
	if (value == nullptr)
		return STATUS_NAME_NOT_FOUND;
	strlcpy(buffer, value, *_bufferSize);
	*_bufferSize = strlen(value);
	return STATUS_OK;
}


status_t
get_safemode_option(const char* name, char* buffer, size_t* _bufferSize)
{
	if (name == nullptr || buffer == nullptr || _bufferSize == nullptr)
		return STATUS_BAD_VALUE;

	void* settings = load_driver_settings(kSafeModeSettingsName);
	status_t status = copy_option(settings, name, buffer, _bufferSize);
	unload_driver_settings(settings);
	if (status == STATUS_OK)
		return STATUS_OK;

	settings = load_driver_settings("kernel");
	if (settings == nullptr)
		return STATUS_ENTRY_NOT_FOUND;
	status = copy_option(settings, name, buffer, _bufferSize);
	unload_driver_settings(settings);
	return status;
}


bool
get_safemode_boolean(const char* name, bool defaultValue)
{
	char value[16];
	size_t size = sizeof(value);
	if (get_safemode_option(name, value, &size) != STATUS_OK)
		return defaultValue;

	return strcasecmp(value, "on") == 0 || strcasecmp(value, "true") == 0
		|| strcasecmp(value, "yes") == 0 || strcasecmp(value, "enabled") == 0
		|| strcmp(value, "1") == 0;
}
