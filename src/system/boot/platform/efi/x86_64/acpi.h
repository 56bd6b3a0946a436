// The ACPI root table from the firmware's configuration table, and the
// lookup of ACPI tables by signature.
#ifndef EFI_X86_64_ACPI_H
#define EFI_X86_64_ACPI_H

#include <SupportDefs.h>

// Finds and validates the root table; called by efi_main.
void acpi_init();

// The table whose header starts with the four-character signature, or null
// (also when the firmware has no valid ACPI tables).
const void* acpi_find_table(const char* signature);

#endif
