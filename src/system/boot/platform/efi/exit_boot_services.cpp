// ExitBootServices with a bounded number of fresh memory maps.
#include "exit_boot_services.h"


EFI_STATUS
exit_boot_services(EFI_BOOT_SERVICES* services, EFI_HANDLE image,
	efi_memory_map& map, UINTN bufferSize)
{
	EFI_STATUS status = services->ExitBootServices(image, map.key);
	for (uint32 tries = 1; status != EFI_SUCCESS
			&& tries < kExitBootServicesTries; tries++) {
		// Nothing but GetMemoryMap may be called between the tries.
		map.size = bufferSize;
		status = services->GetMemoryMap(&map.size, map.descriptors, &map.key,
			&map.descriptorSize, &map.descriptorVersion);
		if (status != EFI_SUCCESS)
			return status;
		status = services->ExitBootServices(image, map.key);
	}
	return status;
}
