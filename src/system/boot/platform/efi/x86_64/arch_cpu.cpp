// Architecture hook of cpu_init: x86-64 needs nothing at this point.
#include <support/status.h>

#include "../efi_platform.h"


status_t
boot_arch_cpu_init()
{
	return STATUS_OK;
}
