// Starting the application processors after the firmware is left: each in
// turn gets INIT and STARTUP messages and runs the start-up program into
// the kernel. A processor that does not take its arguments in time is
// held in INIT and left out; the processors that run are numbered without
// gaps, since the kernel counts them from 0 to cpu_count - 1.
#include <boot/kernel_args.h>

#include "apic.h"
#include "gdt.h"
#include "smp.h"
#include "timer.h"
#include "trampoline.h"

namespace {

const uint32 kIntegratedApicMask = 0xf0;
const uint32 kCommandInitAssert = 0xc500;
const uint32 kCommandInitDeassert = 0x8500;
const uint32 kCommandStartup = 0x600 | (kTrampolineCode / 4096);

// A processor is given this long to clear its sentinel; a working one needs
// microseconds.
const uint32 kStartupLooks = 1000;
const uint64 kStartupLookInterval = 1000;
// A command the APIC has not sent by then will never be sent.
const uint64 kDeliveryTimeout = 100000;


bool
wait_for_delivery()
{
	uint64 start = system_time();
	while ((apic_read(kApicCommandLow) & kApicDeliveryPending) != 0) {
		if (system_time() - start > kDeliveryTimeout)
			return false;
		__asm__ volatile("pause");
	}
	return true;
}


bool
send_command(uint32 apicId, uint32 lowMask, uint32 command)
{
	apic_write(kApicCommandHigh,
		(apic_read(kApicCommandHigh) & 0x00ffffff) | (apicId << 24));
	apic_write(kApicCommandLow,
		(apic_read(kApicCommandLow) & lowMask) | command);
	return wait_for_delivery();
}


void
clear_error_status()
{
	apic_write(kApicErrorStatus, 0);
	apic_read(kApicErrorStatus);
}


bool
wait_for_sentinel(const trampoline_args* args)
{
	for (uint32 look = 0; look < kStartupLooks; look++) {
		if (get_sentinel(args) == 0)
			return true;
		spin(kStartupLookInterval);
	}
	return get_sentinel(args) == 0;
}


// INIT, then (for an integrated APIC) two STARTUP messages; true once the
// processor has taken its arguments.
bool
start_processor(uint32 apicId, uint32 apicVersion,
	const trampoline_args* args)
{
	bool integrated = (apicVersion & kIntegratedApicMask) != 0;
	if (integrated)
		clear_error_status();

	if (!send_command(apicId, 0xfff00000, kCommandInitAssert)
		|| !send_command(apicId, 0xfff00000, kCommandInitDeassert))
		return false;
	spin(10000);

	if (integrated) {
		for (int i = 0; i < 2; i++) {
			apic_write(kApicErrorStatus, 0);
			apic_write(kApicCommandHigh,
				(apic_read(kApicCommandHigh) & 0x00ffffff) | (apicId << 24));
			apic_write(kApicCommandLow,
				(apic_read(kApicCommandLow) & 0xfff0f800) | kCommandStartup);
			spin(200);
			if (!wait_for_delivery())
				return false;
		}
	}
	return wait_for_sentinel(args);
}


// A processor that missed its start waits in INIT, so that it cannot run
// the start-up program later with another processor's arguments.
void
hold_processor(uint32 apicId)
{
	send_command(apicId, 0xfff00000, kCommandInitAssert);
}


void
swap_processors(uint32 a, uint32 b)
{
	arch_kernel_args& arch = gKernelArgs.arch_data;
	uint32 id = arch.cpu_apic_ids[a];
	arch.cpu_apic_ids[a] = arch.cpu_apic_ids[b];
	arch.cpu_apic_ids[b] = id;
	uint32 version = arch.cpu_apic_versions[a];
	arch.cpu_apic_versions[a] = arch.cpu_apic_versions[b];
	arch.cpu_apic_versions[b] = version;
	address_range stack = gKernelArgs.cpu_stacks[a];
	gKernelArgs.cpu_stacks[a] = gKernelArgs.cpu_stacks[b];
	gKernelArgs.cpu_stacks[b] = stack;
}


void
forget_processor(uint32 index)
{
	gKernelArgs.arch_data.cpu_apic_ids[index] = 0;
	gKernelArgs.arch_data.cpu_apic_versions[index] = 0;
	gKernelArgs.cpu_stacks[index].start = 0;
	gKernelArgs.cpu_stacks[index].size = 0;
}


void
arch_smp_boot_other_cpus(phys_addr_t pml4, addr_t entry, addr_t kernelArgs)
{
	addr_t gdtr = (addr_t)gLongGDTR;
	// The start-up program reads both through 32-bit addresses.
	if (pml4 > 0xffffffff || gdtr > 0xffffffff) {
		for (uint32 i = 1; i < gKernelArgs.cpu_count; i++)
			forget_processor(i);
		gKernelArgs.cpu_count = 1;
		return;
	}

	trampoline_target target = { (uint32)pml4, (uint32)gdtr, entry,
		kernelArgs };
	trampoline_args* args = (trampoline_args*)(addr_t)kTrampolineArgs;
	copy_trampoline_code((uint8*)(addr_t)kTrampolineCode, kTrampolineArgs);

	uint32 count = gKernelArgs.cpu_count;
	uint32 started = 1;
	for (uint32 i = 1; i < count; i++) {
		if (i != started)
			swap_processors(i, started);
		address_range stack = gKernelArgs.cpu_stacks[started];
		prepare_trampoline_args(args, kTrampolineArgs, kTrampolineCode,
			target, started, stack.start + stack.size);

		uint32 apicId = gKernelArgs.arch_data.cpu_apic_ids[started];
		if (start_processor(apicId,
				gKernelArgs.arch_data.cpu_apic_versions[started], args))
			started++;
		else
			hold_processor(apicId);
	}

	for (uint32 i = started; i < count; i++)
		forget_processor(i);
	gKernelArgs.cpu_count = started;
}

}	// namespace


void
smp_boot_other_cpus(phys_addr_t pml4, addr_t entry, addr_t kernelArgs)
{
	if (gKernelArgs.cpu_count <= 1)
		return;
	arch_smp_boot_other_cpus(pml4, entry, kernelArgs);
}
