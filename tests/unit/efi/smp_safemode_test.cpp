// Which processor-related safe-mode options a machine is offered.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <boot/kernel_args.h>

// The item code is compiled into the test; CPUID comes from the table
// below.
#include "../../../src/system/boot/platform/efi/x86_64/smp_safemode.cpp"

namespace {

// A leaf that a test did not set is created by the lookup with all registers zero.
std::map<uint32, cpuid_info> sCpuid;

}	// namespace


// Defined at global scope, outside the unnamed namespace, so that it is the function the included
// item code calls. The subleaf is ignored.
status_t
get_current_cpuid(cpuid_info* info, uint32 leaf, uint32)
{
	*info = sCpuid[leaf];
	return 0;
}

namespace {

// Returns only the option names, in the order they were produced, so one comparison checks which
// items are offered, how many and in what order.
std::vector<std::string>
options(const smp_machine_features& features)
{
	// The item code gets no array size, so the array must have room for the maximum.
	smp_safemode_item items[kMaxSmpSafemodeItems];
	uint32 count = smp_safemode_items(features, items);
	std::vector<std::string> result;
	for (uint32 i = 0; i < count; i++)
		result.push_back(items[i].option);
	return result;
}


TEST(SmpSafemodeTest, ItemsUnderTheirConditions)
{
	// The features are listed as I/O APIC, local APIC, x2APIC, SMEP/SMAP and processor count. With
	// a local APIC, a count of 2 offers "disable_smp" and a count of 1 does not.
	const struct {
		const char* name;
		smp_machine_features features;
		std::vector<std::string> options;
	} kCases[] = {
		{ "no APIC, one processor", { false, false, true, true, 1 }, {} },
		{ "everything", { true, true, true, true, 4 },
			{ "disable_ioapic", "disable_apic", "disable_x2apic",
				"disable_smep_smap", "disable_smp" } },
		{ "no I/O APIC", { false, true, false, false, 2 },
			{ "disable_apic", "disable_smp" } },
		// x2APIC and SMEP/SMAP are only offered with a local APIC.
		{ "features without local APIC", { true, false, true, true, 1 },
			{ "disable_ioapic" } },
		{ "one processor", { true, true, true, false, 1 },
			{ "disable_ioapic", "disable_apic", "disable_x2apic" } },
	};
	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testCase.name);
		EXPECT_EQ(options(testCase.features), testCase.options);
	}
}


TEST(SmpSafemodeTest, LabelsAndHelp)
{
	smp_safemode_item items[kMaxSmpSafemodeItems];
	// With every feature present all five items appear, which fixes the indexes used below. The
	// assertion stops the test before it reads entries that were not filled in.
	ASSERT_EQ(smp_safemode_items({ true, true, true, true, 2 }, items), 5u);
	EXPECT_STREQ(items[0].label, "Disable IO-APIC");
	EXPECT_STREQ(items[0].help, "Disables using the IO APIC for interrupt "
		"routing, forcing the use of the legacy PIC instead.");
	EXPECT_STREQ(items[1].label, "Disable local APIC");
	EXPECT_STREQ(items[1].help,
		"Disables using the local APIC, also disables SMP.");
	EXPECT_STREQ(items[2].label, "Disable X2APIC");
	EXPECT_STREQ(items[2].help, "Disables using X2APIC.");
	EXPECT_STREQ(items[3].label, "Disable SMEP and SMAP");
	EXPECT_STREQ(items[3].help, "Disables using SMEP and SMAP.");
	EXPECT_STREQ(items[4].label, "Disable SMP");
	EXPECT_STREQ(items[4].help, "Disables all but one CPU core.");
}



TEST(SmpSafemodeTest, MachineFeatures)
{
	// Nonzero addresses are what make both APICs count as present. These go into the global
	// arguments, which the included code reads, and they hold for all rows.
	gKernelArgs.arch_data.io_apic_physical = 0xfec00000;
	gKernelArgs.arch_data.local_apic_physical = 0xfee00000;
	gKernelArgs.cpu_count = 2;

	// Either SMEP or SMAP alone sets the combined flag. The last row keeps the SMEP bit in leaf 7
	// but reports 6 as the highest leaf, so the flag would come out true if leaf 7 were read
	// regardless.
	const struct {
		const char* name;
		uint32 maxLeaf;
		uint32 leaf1Ecx;
		uint32 leaf7Ebx;
		bool x2apic;
		bool smepSmap;
	} kCases[] = {
		{ "x2APIC", 7, 1 << 21, 0, true, false },
		{ "SMEP", 7, 0, 1 << 7, false, true },
		{ "SMAP", 7, 0, 1 << 20, false, true },
		// Leaf 7 is only read where the processor has it.
		{ "no leaf 7", 6, 0, 1 << 7, false, false },
	};
	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testCase.name);
		sCpuid.clear();
		// EAX of leaf 0 gives the highest basic leaf the processor supports.
		sCpuid[0].eax = testCase.maxLeaf;
		sCpuid[1].ecx = testCase.leaf1Ecx;
		sCpuid[7].ebx = testCase.leaf7Ebx;
		smp_machine_features features = smp_current_machine_features();
		EXPECT_TRUE(features.io_apic);
		EXPECT_TRUE(features.local_apic);
		EXPECT_EQ(features.cpu_count, 2u);
		EXPECT_EQ(features.x2apic, testCase.x2apic);
		EXPECT_EQ(features.smep_smap, testCase.smepSmap);
	}
}

}	// namespace
