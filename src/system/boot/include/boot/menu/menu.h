// The boot menu as the boot sequence uses it.
#ifndef BOOT_MENU_H
#define BOOT_MENU_H

#include <SupportDefs.h>

class BootVolume;
class PathBlocklist;

// Runs the boot menu; on return `volume` holds the user's choice (or is
// empty) and `pathBlocklist` the disabled system paths.
status_t user_menu(BootVolume& volume, PathBlocklist& pathBlocklist);

#endif
