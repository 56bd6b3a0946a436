// Finding settings texts: first among the texts already collected for the
// kernel, then as files below the boot volume's settings directory.
#include "driver_settings_private.h"

#include <boot/settings/driver_settings_file.h>
#include <boot/kernel_args.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// Turns a settings name or an open file into a parsed handle. A lookup by name tries the records
// in gKernelArgs first and opens a file only when none matches. Either source is copied to a
// NUL-terminated heap buffer for new_settings, which cuts it up in place; the handle owns that
// buffer on success, and it is freed here on failure.
static const size_t kSettingsPathSize = 320;
static const char* const kSettingsDirectory
	= "/boot/home/config/settings" "/kernel/drivers/";


void*
load_driver_settings_file(int fd)
{
	struct stat info;
	if (fstat(fd, &info) != 0)
		return nullptr;
	// An empty file gives null, while an empty record parses to a handle without parameters.
	if (info.st_size <= 0 || info.st_size > kMaxSettingsFileSize)
		return nullptr;

	size_t size = (size_t)info.st_size;
	char* text = (char*)malloc(size + 1);
	if (text == nullptr)
		return nullptr;
	if (read(fd, text, size) != (ssize_t)size) {
		free(text);
		return nullptr;
	}
	text[size] = '\0';

	settings_handle* handle = new_settings(text);
	if (handle == nullptr)
		free(text);
	return handle;
}


// The newest record of that name in the kernel's settings list.
static const driver_settings_file*
find_settings_record(const char* name)
{
	size_t length = strlen(name);
	// A name this long cannot match in full. strnlen below keeps the comparison inside a name
	// field that has no NUL.
	if (length >= kDriverSettingsNameLength)
		return nullptr;

	for (const driver_settings_file* file = gKernelArgs.driver_settings_files;
			file != nullptr; file = file->next) {
		if (strnlen(file->name, kDriverSettingsNameLength) == length
			&& memcmp(file->name, name, length) == 0)
			return file;
	}
	return nullptr;
}


static void*
parse_settings_record(const driver_settings_file* file)
{
	size_t size = file->text != nullptr ? file->text_size : 0;
	// The tokenizer writes NULs into its text, so it works on a copy and the kernel's record stays
	// intact.
	char* text = (char*)malloc(size + 1);
	if (text == nullptr)
		return nullptr;
	if (size > 0)
		memcpy(text, file->text, size);
	text[size] = '\0';

	settings_handle* handle = new_settings(text);
	if (handle == nullptr)
		free(text);
	return handle;
}


void*
load_driver_settings(const char* name)
{
	if (name == nullptr)
		return nullptr;

	const driver_settings_file* record = find_settings_record(name);
	// A matching record is final: if its text is malformed the result is null, and no file is
	// tried.
	if (record != nullptr)
		return parse_settings_record(record);

	char path[kSettingsPathSize];
	int length;
	if (name[0] == '/')
		length = snprintf(path, sizeof(path), "%s", name);
	else
		length = snprintf(path, sizeof(path), "%s%s", kSettingsDirectory, name);
	// snprintf returns the untruncated length, so 320 or more means the path was cut and could
	// name another file.
	if (length < 0 || (size_t)length >= sizeof(path))
		return nullptr;

	int fd = open(path, O_RDONLY);
	if (fd < 0)
		return nullptr;
	void* handle = load_driver_settings_file(fd);
	close(fd);
	return handle;
}
