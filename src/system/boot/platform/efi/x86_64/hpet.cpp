// HPET discovery: the table's generic address structure names the
// register block.
#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <stdio.h>

#include <memory_regions.h>

#include "acpi.h"
#include "acpi_tables.h"
#include "hpet.h"

namespace {

// Finds the HPET table, takes the register address from it and maps one page there for the kernel.
// Both gKernelArgs fields are cleared first and set together at the end, so each early return
// leaves them 0.
const uint32 kHpetAddressOffset = 0x2c;

}	// namespace


uint32
hpet_registers_address(const uint8* table, uint32 length)
{
	// The 8-byte field at 0x2c ends at byte 52, so a table of 51 bytes gives 0.
	if (length < kHpetAddressOffset + sizeof(uint64))
		return 0;
	uint64 address = acpi_read64(table + kHpetAddressOffset);
	if (address > 0xffffffff)
		return 0;
	return (uint32)address;
}


void
hpet_init()
{
	gKernelArgs.arch_data.hpet_physical = 0;
	gKernelArgs.arch_data.hpet = 0;

	const uint8* table = (const uint8*)acpi_find_table("HPET");
	if (table == nullptr)
		return;
	uint32 physical = hpet_registers_address(table, acpi_table_length(table));
	if (physical == 0) {
		dprintf("hpet: no usable register address in the HPET table\n");
		return;
	}

	addr_t mapped = mmu_map_physical_memory(physical, 4096,
		kRegionReadable | kRegionWritable);
	// A mapping at another address than the physical one counts as a failure.
	if (mapped != physical) {
		dprintf("hpet: cannot map the registers at %#x\n", physical);
		return;
	}
	gKernelArgs.arch_data.hpet_physical = physical;
	gKernelArgs.arch_data.hpet = mapped;
}
