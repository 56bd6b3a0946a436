// Processor discovery at start and the preparation of the other
// processors at the beginning of the hand-off.
#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <boot/settings/boot_settings.h>
#include <memory_regions.h>
#include <stdio.h>
#include <string.h>
#include <support/status.h>

#include "../efi_platform.h"
#include "acpi.h"
#include "acpi_tables.h"
#include "apic_timer.h"
#include "cpuid.h"
#include "madt.h"
#include "smp.h"
#include "timer.h"
#include "trampoline.h"

namespace {

const uint32 kCpuidApicPresent = 1 << 9;
const uint32 kIntegratedApicVersion = 0x10;
const size_t kApStackSize = 0x5000;


void
record_processors(const madt_processors& processors)
{
	gKernelArgs.arch_data.local_apic_physical
		= processors.local_apic_physical;
	gKernelArgs.arch_data.io_apic_physical = processors.io_apic_physical;
	for (uint32 i = 0; i < processors.count; i++) {
		gKernelArgs.arch_data.cpu_apic_ids[i] = processors.apic_ids[i];
		gKernelArgs.arch_data.cpu_apic_versions[i] = kIntegratedApicVersion;
	}
	gKernelArgs.cpu_count = processors.count;
}


// The start-up code and its block must not overwrite memory the firmware
// or the loader uses: both pages are taken from the firmware first.
bool
reserve_trampoline_pages()
{
	const EFI_PHYSICAL_ADDRESS kPages[] = { kTrampolineArgs, kTrampolineCode };
	for (EFI_PHYSICAL_ADDRESS page : kPages) {
		EFI_PHYSICAL_ADDRESS address = page;
		if (kBootServices->AllocatePages(AllocateAddress, EfiLoaderData, 1,
				&address) != EFI_SUCCESS) {
			dprintf("smp: page %#lx is in use, starting no other "
				"processor\n", (unsigned long)page);
			return false;
		}
	}
	return true;
}


void
allocate_ap_stacks()
{
	for (uint32 i = 1; i < gKernelArgs.cpu_count; i++) {
		void* stack = nullptr;
		if (platform_allocate_region(&stack, kApStackSize, kRegionData,
				false) != STATUS_OK)
			panic("Unable to allocate AP stack");
		memset(stack, 0, kApStackSize);
		uint64 kernelAddress;
		if (platform_bootloader_address_to_kernel_address(stack,
				&kernelAddress) != STATUS_OK)
			panic("Unable to allocate AP stack");
		gKernelArgs.cpu_stacks[i].start = kernelAddress;
		gKernelArgs.cpu_stacks[i].size = kApStackSize;
	}
}

}	// namespace


void
smp_init()
{
	cpuid_info info;
	get_current_cpuid(&info, 1, 0);
	if ((info.edx & kCpuidApicPresent) == 0)
		return;
	uint32 bootApicId = info.ebx >> 24;

	gKernelArgs.cpu_count = 0;
	const uint8* madt = (const uint8*)acpi_find_table("APIC");
	madt_processors processors;
	if (madt != nullptr && madt_find_processors(madt, acpi_table_length(madt),
			bootApicId, &processors))
		record_processors(processors);

	if (gKernelArgs.cpu_count == 0) {
		gKernelArgs.arch_data.local_apic_physical = 0;
		gKernelArgs.arch_data.io_apic_physical = 0;
		gKernelArgs.cpu_count = 1;
	}
	dprintf("smp: %u processors, local APIC at %#x, I/O APIC at %#x\n",
		gKernelArgs.cpu_count, gKernelArgs.arch_data.local_apic_physical,
		gKernelArgs.arch_data.io_apic_physical);
}


void
smp_add_safemode_menus(Menu*)
{
	// This platform has no menu model yet to add the items of
	// smp_safemode_items() to.
}


void
smp_init_other_cpus()
{
	if (get_safemode_boolean("disable_smp", false))
		gKernelArgs.cpu_count = 1;
	if (get_safemode_boolean("disable_apic", false)) {
		gKernelArgs.arch_data.local_apic_physical = 0;
		gKernelArgs.cpu_count = 1;
		return;
	}
	uint32 localApic = gKernelArgs.arch_data.local_apic_physical;
	if (localApic == 0) {
		// A MADT may list processors but no APIC address: nothing could
		// send them the start-up messages.
		gKernelArgs.cpu_count = 1;
		return;
	}

	addr_t mapped = mmu_map_physical_memory(localApic, 4096,
		kRegionReadable | kRegionWritable);
	if (mapped != localApic) {
		dprintf("smp: cannot map the local APIC at %#x\n", localApic);
		gKernelArgs.arch_data.local_apic_physical = 0;
		gKernelArgs.cpu_count = 1;
		return;
	}
	gKernelArgs.arch_data.local_apic = mapped;

	calibrate_apic_timer();

	if (gKernelArgs.cpu_count > 1 && gTimeConversionFactor == 0) {
		// The start-up sequence needs timed waits.
		dprintf("smp: no calibrated clock, starting no other processor\n");
		gKernelArgs.cpu_count = 1;
	}
	if (gKernelArgs.cpu_count > 1 && !reserve_trampoline_pages())
		gKernelArgs.cpu_count = 1;
	allocate_ap_stacks();
}
