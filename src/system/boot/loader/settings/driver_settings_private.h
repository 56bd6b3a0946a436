// What the pieces of the settings library share: the handle and its
// creation from a text the handle takes over.
#ifndef DRIVER_SETTINGS_PRIVATE_H
#define DRIVER_SETTINGS_PRIVATE_H

#include <boot/settings/driver_settings.h>

static const uint32 kSettingsMagic = 'DrvS';

// Settings files outside this range are refused.
static const int64 kMaxSettingsFileSize = 32767;

struct settings_handle {
	uint32 magic;
	driver_settings settings;
	// The handle's own copy of the text, cut into words in place.
	char* text;
};

// Parses `text` (which the handle owns on success); null when the text
// is malformed or memory ran out, the text then still belongs to the caller.
settings_handle* new_settings(char* text);

// The handle, or null when `handle` is null or lacks the magic.
settings_handle* settings_handle_from(void* handle);

#endif
