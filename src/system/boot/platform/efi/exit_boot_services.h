// Leaving the firmware's boot services.
#ifndef EFI_EXIT_BOOT_SERVICES_H
#define EFI_EXIT_BOOT_SERVICES_H

#include "memory_map.h"
#include "protocols/efi_system_table.h"

// How often ExitBootServices is tried before the loader gives up.
static const uint32 kExitBootServicesTries = 16;

// Calls ExitBootServices with the map's key. While that fails (the map
// changed since it was fetched), fetches the map again into the same
// buffer of bufferSize bytes and tries again, at most
// kExitBootServicesTries times in all. On success the map is the final one.
// After any failure the boot services may be partly shut down: the caller
// must not use them (nor the firmware console) any more.
EFI_STATUS exit_boot_services(EFI_BOOT_SERVICES* services, EFI_HANDLE image,
	efi_memory_map& map, UINTN bufferSize);

#endif
