// The image entry point the firmware calls.
#include "efi_platform.h"
#include "relocate.h"

// Defined by the linker; hidden, so that their addresses are computed
// PC-relative and not read through the (not yet relocated) GOT.
extern "C" const elf64_dyn _DYNAMIC[] __attribute__((visibility("hidden")));
extern "C" const char __image_base[] __attribute__((visibility("hidden")));


extern "C" EFI_STATUS EFIAPI __attribute__((used))
_start(EFI_HANDLE image, EFI_SYSTEM_TABLE* systemTable)
{
	// A half-described relocation table would leave every pointer in the
	// image wrong: refuse to run rather than crash.
	if (_relocate((addr_t)__image_base, _DYNAMIC) != EFI_SUCCESS)
		return EFI_LOAD_ERROR;
	return efi_main(image, systemTable);
}
