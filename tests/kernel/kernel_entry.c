/* The entry the loader jumps to on every processor, with the kernel_args
   address and the processor's number. The boot processor checks what it
   was handed and reports on the serial line; the others record how they
   arrived and halt. */
#include "checks.h"
#include "cpu_state.h"
#include "expectations.h"
#include "kernel_args_layout.h"
#include "klib.h"
#include "machine.h"
#include "paging.h"
#include "report.h"
#include "test_kernel.h"

void _start(void* kernelArgs, int currentCPU) __attribute__((noreturn));

struct named_check {
	const char* name;
	check_function check;
};

/* In dependency order: later checks rely on the records the earlier ones
   found sound. */
static const struct named_check kChecks[] = {
	{ "kernel_args header", check_args_header },
	{ "link address", check_link_address },
	{ "kernel image", check_kernel_image },
	{ "relocations", check_relocations },
	{ "modules", check_modules },
	{ "page tables", check_page_tables },
	{ "physical memory", check_physical_memory },
	{ "physical allocated", check_physical_allocated },
	{ "virtual allocated", check_virtual_allocated },
	{ "boot volume", check_boot_volume },
	{ "settings", check_settings },
	{ "log", check_log },
	{ "microcode", check_microcode },
	{ "acpi and hpet", check_acpi_and_hpet },
	{ "timing", check_timing },
	{ "serial ports", check_serial_ports },
	{ "descriptors", check_descriptors },
	{ "cpus", check_cpus },
};

static struct expectations sExpected;

void
_start(void* kernelArgs, int currentCPU)
{
	if (currentCPU != 0)
		record_application_processor(currentCPU);

	gEntryTimeStamp = read_tsc();
	capture_cpu_state(&gCpuStates[0]);
	kernel_record_start(kernelArgs, currentCPU);

	const struct kernel_args* args = kernelArgs;
	console_write("\nquelt test kernel: entered\n");
	read_expectations(args, &sExpected);
	for (unsigned i = 0; i < sizeof(kChecks) / sizeof(kChecks[0]); i++)
		run_check(kChecks[i].name, kChecks[i].check, args, &sExpected);
	finish_checks();
}
