// Leaving the firmware: the final memory map, the page tables,
// ExitBootServices, and the jump into the kernel on every processor.
#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <stdio.h>

#include "../efi_platform.h"
#include "../exit_boot_services.h"
#include "../memory_map.h"
#include "../serial.h"
#include "arch_mmu.h"
#include "arch_start.h"
#include "port_io.h"
#include "smp.h"

namespace {

const uint16 kLegacyPort = 0x3f8;
const uint16 kLineStatus = 5;
const uint8 kTransmitterEmpty = 0x20;


void
legacy_serial_write(const char* text)
{
	for (; *text != '\0'; text++) {
		while ((in8(kLegacyPort + kLineStatus) & kTransmitterEmpty) == 0)
			;
		out8(*text, kLegacyPort);
	}
}


// Once ExitBootServices was called, panic cannot reach the screen any
// more: the reason goes to the legacy UART, then the processor stops.
LOADER_NORETURN void
stop_after_exit_failure()
{
	serial_switch_to_legacy();
	legacy_serial_write("PANIC: ExitBootServices failed; the kernel is not "
		"started\r\n");
	for (;;)
		__asm__ volatile("cli; hlt");
}


// The map for the page tables, in a kernel-args buffer of *_bufferSize
// bytes that every later fetch reuses.
efi_memory_map
fetch_memory_map(UINTN* _bufferSize)
{
	efi_memory_map map = {};
	UINTN size = 0;
	if (kBootServices->GetMemoryMap(&size, nullptr, &map.key,
			&map.descriptorSize, &map.descriptorVersion)
			!= EFI_BUFFER_TOO_SMALL)
		panic("Unable to determine size of system memory map");

	// Room for the descriptors that the allocations until
	// ExitBootServices add.
	if (size > ~(UINTN)0 / 2)
		panic("Unable to allocate memory map.");
	UINTN bufferSize = size * 2;
	// Aligned for the descriptors' 64-bit fields.
	map.descriptors = (EFI_MEMORY_DESCRIPTOR*)kernel_args_malloc(bufferSize,
		alignof(EFI_MEMORY_DESCRIPTOR));
	if (map.descriptors == nullptr)
		panic("Unable to allocate memory map.");

	map.size = bufferSize;
	if (kBootServices->GetMemoryMap(&map.size, map.descriptors, &map.key,
			&map.descriptorSize, &map.descriptorVersion) != EFI_SUCCESS
		|| map.descriptorSize < sizeof(EFI_MEMORY_DESCRIPTOR)
		|| map.size > bufferSize)
		panic("Unable to fetch system memory map.");
	*_bufferSize = bufferSize;
	return map;
}

}	// namespace


void
arch_start_kernel(uint64 entry)
{
	UINTN bufferSize;
	efi_memory_map map = fetch_memory_map(&bufferSize);
	memory_map_dump(map);

	uint64 pml4 = arch_mmu_generate_post_efi_page_tables(map);
	dprintf("Final PML4 at %#lx\n", (unsigned long)pml4);

	dprintf("Calling ExitBootServices. So long, EFI!\n");
	if (exit_boot_services(kBootServices, kImage, map, bufferSize)
			!= EFI_SUCCESS)
		stop_after_exit_failure();
	// No firmware is left to take interrupts.
	__asm__ volatile("cli");

	stdout = nullptr;
	stderr = nullptr;
	serial_switch_to_legacy();
	dprintf("Switched to legacy serial output\n");

	arch_mmu_post_efi_setup(map);
	smp_boot_other_cpus(pml4, entry, (uint64)(addr_t)&gKernelArgs);

	const address_range& stack = gKernelArgs.cpu_stacks[0];
	arch_enter_kernel(pml4, entry, stack.start + stack.size);
}
