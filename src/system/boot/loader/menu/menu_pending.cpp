// The boot menu is not built yet: there is nothing to choose from, so the
// menu reports that it cannot run and the boot sequence gives up cleanly.
#include <boot/menu/menu.h>
#include <stdio.h>
#include <support/status.h>


status_t
user_menu(BootVolume&, PathBlocklist&)
{
	dprintf("boot menu: not available in this loader\n");
	return STATUS_NOT_IMPLEMENTED;
}
