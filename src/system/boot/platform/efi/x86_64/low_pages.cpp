// Firmware pages below 4 GiB.
#include "low_pages.h"

#include <string.h>

#include "../efi_platform.h"

// Takes pages from the firmware, so boot services must still be running.
static const EFI_PHYSICAL_ADDRESS k32BitLimit = 0xffffffff;


phys_addr_t
allocate_page_below_4gb()
{
	// AllocateMaxAddress reads this as the upper bound and overwrites it with the page's address.
	EFI_PHYSICAL_ADDRESS address = k32BitLimit;
	if (kBootServices->AllocatePages(AllocateMaxAddress, EfiLoaderData, 1,
			&address) != EFI_SUCCESS)
		return 0;
	memset((void*)(addr_t)address, 0, kEfiPageSize);
	return address;
}
