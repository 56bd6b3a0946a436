// Platform hooks whose firmware implementation is not written yet. Each
// reports that it cannot do its job, so that the boot sequence takes its
// documented failure path (no boot device: menu; no menu: main returns).
// Replace these one by one as the devices, video, menu, processor and
// hand-off code of this platform arrives.
#include <boot/platform.h>
#include <string.h>
#include <support/status.h>

#include "efi_platform.h"


// boot control

status_t
platform_init_video()
{
	return STATUS_NOT_IMPLEMENTED;
}


void
platform_switch_to_logo()
{
	// No graphics yet: the text screen stays.
}


// boot menu

void
platform_add_menus(Menu*)
{
}


void
platform_update_menu_item(Menu*, MenuItem*)
{
}


void
platform_run_menu(Menu*)
{
	// Leaves the menu at once: nothing can be chosen yet.
}


size_t
platform_get_user_input_text(Menu*, MenuItem*, char* buffer,
	size_t bufferSize)
{
	if (buffer != nullptr && bufferSize > 0)
		memset(buffer, 0, bufferSize);
	return 0;
}
