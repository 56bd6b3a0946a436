// Placing the start-up program (trampoline.S) in low memory.
#include <string.h>

#include "trampoline.h"

// Copies the position-independent span between the start and end symbols, then patches the block's
// address into the copy.
extern "C" const uint8 long_smp_trampoline[]
	__attribute__((visibility("hidden")));
extern "C" const uint8 long_smp_trampoline_args[]
	__attribute__((visibility("hidden")));
extern "C" const uint8 long_smp_trampoline_end[]
	__attribute__((visibility("hidden")));


void
copy_trampoline_code(uint8* code, uint32 argsAddress)
{
	memcpy(code, long_smp_trampoline,
		long_smp_trampoline_end - long_smp_trampoline);
	// The patch follows the copy, which would otherwise overwrite it; memcpy needs no alignment of
	// the slot.
	memcpy(code + (long_smp_trampoline_args - long_smp_trampoline),
		&argsAddress, sizeof(argsAddress));
}
