// Pages that processors reach through 32-bit addresses: the application
// processors load the PML4 and the GDT register image while still in
// 32-bit mode, and kernel_args records the PML4 in a 32-bit field.
#ifndef EFI_X86_64_LOW_PAGES_H
#define EFI_X86_64_LOW_PAGES_H

#include <SupportDefs.h>

// One cleared page of loader data below 4 GiB, or 0 when the firmware has
// none left there.
phys_addr_t allocate_page_below_4gb();

#endif
