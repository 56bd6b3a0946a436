// Processor-related safe-mode options.
#include <boot/kernel_args.h>

#include "cpuid.h"
#include "smp_safemode.h"

namespace {

// Selects the safe-mode entries that suit a machine. The feature query combines the discovery
// results in gKernelArgs with CPUID bits, and the selection turns such a record into a list
// without touching hardware itself. Processor discovery has to run before the query, since it
// reads the recorded addresses and processor count.
const smp_safemode_item kDisableIOApic = { "Disable IO-APIC",
	"disable_ioapic", "Disables using the IO APIC for interrupt routing, "
		"forcing the use of the legacy PIC instead." };
const smp_safemode_item kDisableApic = { "Disable local APIC", "disable_apic",
	"Disables using the local APIC, also disables SMP." };
const smp_safemode_item kDisableX2Apic = { "Disable X2APIC", "disable_x2apic",
	"Disables using X2APIC." };
const smp_safemode_item kDisableSmepSmap = { "Disable SMEP and SMAP",
	"disable_smep_smap", "Disables using SMEP and SMAP." };
const smp_safemode_item kDisableSmp = { "Disable SMP", "disable_smp",
	"Disables all but one CPU core." };

const uint32 kCpuidX2Apic = 1 << 21;
const uint32 kCpuidSmep = 1 << 7;
const uint32 kCpuidSmap = 1 << 20;

}	// namespace


// The caller's array needs room for kMaxSmpSafemodeItems entries, as no bound is checked here.
// Entries past the returned count stay untouched.
uint32
smp_safemode_items(const smp_machine_features& features,
	smp_safemode_item* items)
{
	uint32 count = 0;
	if (features.io_apic)
		items[count++] = kDisableIOApic;
	// The X2APIC and SMEP/SMAP items depend on a local APIC too: without one they are left out
	// even if CPUID reports the features.
	if (features.local_apic) {
		items[count++] = kDisableApic;
		if (features.x2apic)
			items[count++] = kDisableX2Apic;
		if (features.smep_smap)
			items[count++] = kDisableSmepSmap;
	}
	if (features.cpu_count > 1)
		items[count++] = kDisableSmp;
	return count;
}


smp_machine_features
smp_current_machine_features()
{
	smp_machine_features features = {};
	features.io_apic = gKernelArgs.arch_data.io_apic_physical != 0;
	features.local_apic = gKernelArgs.arch_data.local_apic_physical != 0;
	features.cpu_count = gKernelArgs.cpu_count;

	cpuid_info info;
	get_current_cpuid(&info, 0, 0);
	uint32 maxLeaf = info.eax;
	get_current_cpuid(&info, 1, 0);
	features.x2apic = (info.ecx & kCpuidX2Apic) != 0;
	// Leaf 0 returns the highest basic leaf in EAX. Asking for leaf 7 beyond it could return
	// unrelated data, so the flag then stays false.
	if (maxLeaf >= 7) {
		get_current_cpuid(&info, 7, 0);
		features.smep_smap = (info.ebx & (kCpuidSmep | kCpuidSmap)) != 0;
	}
	return features;
}
