// The start-up program of the application processors and its argument
// block, both in low memory that real mode reaches.
#ifndef EFI_X86_64_TRAMPOLINE_H
#define EFI_X86_64_TRAMPOLINE_H

#include <SupportDefs.h>

// Where the code and the block go; the STARTUP message names the code's
// page (0x9000 / 4096).
static const uint32 kTrampolineCode = 0x9000;
static const uint32 kTrampolineArgs = 0x8000;

// The block is also the processor's first stack: the code pops its fields
// in order, and clears the sentinel once it has taken them all.
struct trampoline_args {
	uint32 trampoline;			// address of the code
	uint32 gdt;					// address of gdt_limit below
	uint32 pml4;				// physical address of the kernel's PML4
	uint32 gdtr;				// address of the kernel's GDT register image
	uint64 kernel_entry;
	uint64 kernel_args;
	uint64 current_cpu;
	uint64 stack_top;
	uint64 sentinel;			// 1 from the boot processor, 0 once taken
	// Flat 32-bit GDT for the way into long mode.
	uint16 gdt_limit;
	uint32 gdt_base;
	uint64 gdt_entries[3];
} __attribute__((packed));

static_assert(sizeof(trampoline_args) == 0x56, "trampoline_args size");
static_assert(offsetof(trampoline_args, kernel_entry) == 0x10, "layout");
static_assert(offsetof(trampoline_args, sentinel) == 0x30, "layout");
static_assert(offsetof(trampoline_args, gdt_limit) == 0x38, "layout");
static_assert(offsetof(trampoline_args, gdt_entries) == 0x3e, "layout");

// What every processor is started into.
struct trampoline_target {
	uint32 pml4;
	uint32 gdtr;
	uint64 kernel_entry;
	uint64 kernel_args;
};

// Fills the block at args, whose physical address is argsAddress, for the
// processor number cpu with the code at codeAddress.
void prepare_trampoline_args(trampoline_args* args, uint32 argsAddress,
	uint32 codeAddress, const trampoline_target& target, uint64 cpu,
	uint64 stackTop);

// The low half of the sentinel, read fresh from memory.
uint32 get_sentinel(const trampoline_args* args);

// Copies the start-up code to code and points it at the block.
void copy_trampoline_code(uint8* code, uint32 argsAddress);

#endif
