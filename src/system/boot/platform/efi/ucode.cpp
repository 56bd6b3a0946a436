// The microcode hook of the boot sequence.
#include <boot/platform.h>

#include "x86_64/microcode.h"


void
platform_load_ucode(BootVolume& volume)
{
	arch_ucode_load(volume);
}
