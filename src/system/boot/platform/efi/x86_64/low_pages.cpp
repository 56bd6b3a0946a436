// Firmware pages below 4 GiB.
#include "low_pages.h"

#include <boot/platform.h>
#include <string.h>

#include "../efi_platform.h"

static const EFI_PHYSICAL_ADDRESS k32BitLimit = 0xffffffff;


phys_addr_t
allocate_page_below_4gb(const char* what)
{
	EFI_PHYSICAL_ADDRESS address = k32BitLimit;
	EFI_STATUS status = kBootServices->AllocatePages(AllocateMaxAddress,
		EfiLoaderData, 1, &address);
	if (status != EFI_SUCCESS)
		panic("Failed to allocate %s below 4 GiB: %#lx", what, (long)status);
	memset((void*)(addr_t)address, 0, kEfiPageSize);
	return address;
}
