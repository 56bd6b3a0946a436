// Settings texts: named parameters with values and nested blocks, parsed
// into a tree. Interface header: shared by loader and host code.
#ifndef BOOT_DRIVER_SETTINGS_H
#define BOOT_DRIVER_SETTINGS_H

#include <SupportDefs.h>

// One parameter; every string points into the handle's copy of the text.
struct driver_parameter {
	char* name;
	int32 value_count;
	char** values;
	int32 child_count;
	driver_parameter* children;
};

struct driver_settings {
	int32 parameter_count;
	driver_parameter* parameters;
};

// The handles are opaque; null means "no settings".
void* load_driver_settings(const char* name);
void* load_driver_settings_file(int fd);
void* parse_driver_settings_string(const char* text);
status_t unload_driver_settings(void* handle);
status_t delete_driver_settings(void* handle);

driver_settings* get_driver_settings(void* handle);
const char* get_driver_parameter(void* handle, const char* name,
	const char* unknownValue, const char* noArgValue);
bool get_driver_boolean_parameter(void* handle, const char* name,
	bool unknownValue, bool noArgValue);

// Writes the tree back as text. *_bufferSize is the buffer's size on entry
// and the bytes needed (with the NUL) on return; STATUS_BUFFER_OVERFLOW
// when they did not fit.
status_t get_driver_settings_string(void* handle, char* buffer,
	size_t* _bufferSize, bool flat);

#endif
