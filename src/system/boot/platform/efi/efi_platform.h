// The firmware tables recorded at entry, and the start-up steps of the
// firmware platform, in the order efi_main calls them.
#ifndef EFI_PLATFORM_H
#define EFI_PLATFORM_H

#include <SupportDefs.h>

#include "protocols/efi_system_table.h"
#include "protocols/efi_text_protocols.h"

extern EFI_HANDLE kImage;
extern EFI_SYSTEM_TABLE* kSystemTable;
extern EFI_BOOT_SERVICES* kBootServices;
extern EFI_RUNTIME_SERVICES* kRuntimeServices;

extern "C" EFI_STATUS efi_main(EFI_HANDLE image, EFI_SYSTEM_TABLE* systemTable);

// Start-up steps after console and serial output (see console.h and
// serial.h).
uint32 console_check_boot_keys();
void cpu_init();
void acpi_init();
void timer_init();
void smp_init();

// Architecture hook of cpu_init.
status_t boot_arch_cpu_init();

// Applies the firmware quirks right before the hand-off.
void quirks_init();

#endif
