// The argument block of the start-up program.
#include <string.h>

#include "trampoline.h"

namespace {

const uint64 kFlatCode32 = 0x00cf9a000000ffffULL;
const uint64 kFlatData32 = 0x00cf92000000ffffULL;



// The block is packed; the sentinel itself is 8-byte aligned in it.
volatile uint64*
sentinel_of(const trampoline_args* args)
{
	return (volatile uint64*)((const uint8*)args
		+ offsetof(trampoline_args, sentinel));
}

}	// namespace


void
prepare_trampoline_args(trampoline_args* args, uint32 argsAddress,
	uint32 codeAddress, const trampoline_target& target, uint64 cpu,
	uint64 stackTop)
{
	args->trampoline = codeAddress;
	args->gdt = argsAddress + offsetof(trampoline_args, gdt_limit);
	args->pml4 = target.pml4;
	args->gdtr = target.gdtr;
	args->kernel_entry = target.kernel_entry;
	args->kernel_args = target.kernel_args;
	args->current_cpu = cpu;
	args->stack_top = stackTop;
	args->gdt_limit = sizeof(args->gdt_entries) - 1;
	args->gdt_base = argsAddress + offsetof(trampoline_args, gdt_entries);
	args->gdt_entries[0] = 0;
	args->gdt_entries[1] = kFlatCode32;
	args->gdt_entries[2] = kFlatData32;
	// Last: the processor only runs once the block is complete.
	__asm__ volatile("" : : : "memory");
	*sentinel_of(args) = 1;
}


uint32
get_sentinel(const trampoline_args* args)
{
	return (uint32)*sentinel_of(args);
}
