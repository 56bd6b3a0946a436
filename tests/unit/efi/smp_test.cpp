// Processor discovery and the preparation of the other processors over a
// crafted MADT, fake firmware pages and fake safe-mode options. The
// processor code is compiled into the test inside its own namespace.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <boot/settings/boot_settings.h>
#include <memory_regions.h>
#include <support/status.h>

#include "../../../src/system/boot/platform/efi/efi_platform.h"
#include "../../../src/system/boot/platform/efi/x86_64/acpi.h"
#include "../../../src/system/boot/platform/efi/x86_64/acpi_tables.h"
#include "../../../src/system/boot/platform/efi/x86_64/apic_timer.h"
#include "../../../src/system/boot/platform/efi/x86_64/cpuid.h"
#include "../../../src/system/boot/platform/efi/x86_64/madt.h"
#include "../../../src/system/boot/platform/efi/x86_64/smp.h"
#include "../../../src/system/boot/platform/efi/x86_64/timer.h"
#include "../../../src/system/boot/platform/efi/x86_64/trampoline.h"

namespace efi_smp {

#include "log_recorder.h"

// Hides the global arguments from the processor code included below, which therefore works on this
// copy.
kernel_args gKernelArgs;
EFI_BOOT_SERVICES* kBootServices;
// Zero stands for a clock that was not calibrated, in which case no other processor is started.
uint32 gTimeConversionFactor;

cpuid_info sLeaf1;
std::vector<uint8> sMadt;
// Pages the firmware refuses to hand out. A granted page is added too, so asking for it twice
// fails the second time.
std::set<EFI_PHYSICAL_ADDRESS> sTakenPages;
std::vector<EFI_PHYSICAL_ADDRESS> sReservedPages;
std::map<std::string, bool> sSafemode;
// Owns the regions handed out as stacks until TearDown deletes them. A region's index here decides
// the kernel address it is given.
std::vector<std::vector<uint8>*> sStacks;
bool sMapFails;
bool sCalibrated;


// Returns the same registers whatever leaf is asked for.
status_t
fake_get_current_cpuid(cpuid_info* info, uint32, uint32)
{
	*info = sLeaf1;
	return 0;
}


// An empty sMadt means that the machine has no such table.
const void*
acpi_find_table(const char* signature)
{
	return strcmp(signature, "APIC") == 0 && !sMadt.empty()
		? sMadt.data() : nullptr;
}


bool
get_safemode_boolean(const char* name, bool defaultValue)
{
	return sSafemode.count(name) != 0 ? sSafemode[name] : defaultValue;
}


// Maps each address to itself, so the tests can expect the mapped APIC address to equal the
// physical one. A result of 0 stands for failure.
addr_t
mmu_map_physical_memory(addr_t physicalAddress, size_t, uint32)
{
	return sMapFails ? 0 : physicalAddress;
}


void
calibrate_apic_timer()
{
	sCalibrated = true;
}


status_t
fake_platform_allocate_region(void** _address, size_t size, uint8, bool)
{
	// Filled with 0xcc so that a stack the processor code forgot to clear is noticed.
	sStacks.push_back(new std::vector<uint8>(size, 0xcc));
	*_address = sStacks.back()->data();
	return STATUS_OK;
}


status_t
platform_bootloader_address_to_kernel_address(void* address,
	uint64* _result)
{
	// Only the start of a region is recognised. Region 0 becomes 0xffffffff90000000 and region 2
	// becomes 0xffffffff90020000; an address inside a region is an error.
	for (size_t i = 0; i < sStacks.size(); i++) {
		if (address == sStacks[i]->data()) {
			*_result = 0xffffffff90000000ULL + i * 0x10000;
			return STATUS_OK;
		}
	}
	return STATUS_ERROR;
}


[[noreturn]] void
panic(const char* format, ...)
{
	// The failure is recorded first, so the message shows up before the process ends. Only the
	// format is printed, without its arguments.
	ADD_FAILURE() << "panic: " << format;
	abort();
}


EFI_STATUS EFIAPI
fake_allocate_pages(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memoryType,
	UINTN pages, EFI_PHYSICAL_ADDRESS* memory)
{
	// Grants just one form of request: a single page of loader data at an exact address that is
	// still free.
	if (type != AllocateAddress || memoryType != EfiLoaderData || pages != 1
		|| sTakenPages.count(*memory) != 0)
		return EFI_NOT_FOUND;
	sReservedPages.push_back(*memory);
	sTakenPages.insert(*memory);
	return EFI_SUCCESS;
}

// Calls with arguments of global types, renamed past argument-dependent
// lookup.
#define get_current_cpuid fake_get_current_cpuid
#define platform_allocate_region fake_platform_allocate_region
#include "../../../src/system/boot/platform/efi/x86_64/smp.cpp"
#undef get_current_cpuid
#undef platform_allocate_region

}	// namespace efi_smp

namespace {

using efi_smp::gKernelArgs;

const uint32 kLocalApic = 0xfee00000;
const uint32 kApicPresent = 1 << 9;


// A MADT listing enabled processors with the APIC ids and one I/O APIC.
std::vector<uint8>
madt(const std::vector<uint8>& apicIds)
{
	// The fixed part of a MADT takes 0x2c bytes, with the local APIC address at 0x24; the entries
	// follow directly.
	std::vector<uint8> table(0x2c, 0);
	memcpy(table.data(), "APIC", 4);
	memcpy(table.data() + 0x24, &kLocalApic, 4);
	for (uint8 id : apicIds) {
		// Type 0 and length 8, then the processor and APIC ids, which are equal here, and flags
		// whose lowest bit marks the processor as enabled.
		std::vector<uint8> entry = { 0, 8, id, id, 1, 0, 0, 0 };
		table.insert(table.end(), entry.begin(), entry.end());
	}
	// Type 1 and length 12. The bytes 0, 0, 0xc0, 0xfe are the address 0xfec00000 in little-endian
	// order.
	std::vector<uint8> ioApic = { 1, 12, 0, 0, 0, 0, 0xc0, 0xfe, 0, 0, 0, 0 };
	table.insert(table.end(), ioApic.begin(), ioApic.end());
	// Taken once all entries are in. Four processors give 44 + 4 * 8 + 12 = 88 bytes.
	uint32 length = table.size();
	memcpy(table.data() + 4, &length, 4);
	return table;
}


// Tests also call SetUp themselves to start over within one test. It does not release stacks; only
// TearDown does, so stacks allocated before such a call still shift the kernel addresses of later
// ones.
class SmpTest : public testing::Test {
protected:
	void SetUp() override
	{
		gKernelArgs = {};
		// The boot processor is counted from the start, so a discovery that finds nothing leaves a
		// count of 1.
		gKernelArgs.cpu_count = 1;
		efi_smp::sLog.clear();
		efi_smp::sLeaf1 = { 0, 0, kApicPresent, 0 };
		efi_smp::sMadt = madt({ 0, 1, 2, 3 });
		efi_smp::sTakenPages.clear();
		efi_smp::sReservedPages.clear();
		efi_smp::sSafemode.clear();
		efi_smp::sMapFails = false;
		efi_smp::sCalibrated = false;
		efi_smp::gTimeConversionFactor = 0x193e5f;
		fBootServices = {};
		fBootServices.AllocatePages = efi_smp::fake_allocate_pages;
		efi_smp::kBootServices = &fBootServices;
	}

	void TearDown() override
	{
		for (auto* stack : efi_smp::sStacks)
			delete stack;
		efi_smp::sStacks.clear();
	}

	// The packed field, read by value.
	uint64 LocalApic()
	{
		// The copy is needed because the test macros bind their arguments to references, which a
		// packed field does not allow.
		uint64 address = gKernelArgs.arch_data.local_apic;
		return address;
	}

	uint32 StacksGiven()
	{
		uint32 count = 0;
		// Looks through the whole array rather than the first cpu_count entries, so a stack left
		// behind after the count drops to 1 is still found.
		for (uint32 i = 0; i < kMaxCpuCount; i++) {
			uint64 size = gKernelArgs.cpu_stacks[i].size;
			count += size != 0 ? 1 : 0;
		}
		return count;
	}

	EFI_BOOT_SERVICES fBootServices;
};


TEST_F(SmpTest, DiscoveryRecordsTheMachine)
{
	// The top byte of EBX in leaf 1 is the APIC id of the running processor. Id 2 moves to the
	// front and the others keep their table order, so 0, 1, 2, 3 becomes 2, 0, 1, 3.
	efi_smp::sLeaf1.ebx = 2u << 24;
	efi_smp::smp_init();

	EXPECT_EQ(gKernelArgs.cpu_count, 4u);
	EXPECT_EQ(gKernelArgs.arch_data.local_apic_physical, kLocalApic);
	EXPECT_EQ(gKernelArgs.arch_data.io_apic_physical, 0xfec00000u);
	// The boot processor (APIC id 2) is processor 0.
	std::vector<uint32> ids(gKernelArgs.arch_data.cpu_apic_ids,
		gKernelArgs.arch_data.cpu_apic_ids + 4);
	EXPECT_EQ(ids, (std::vector<uint32>{ 2, 0, 1, 3 }));
	// The table built here carries no APIC version, so this value comes from the discovery code.
	for (uint32 i = 0; i < 4; i++)
		EXPECT_EQ(gKernelArgs.arch_data.cpu_apic_versions[i], 0x10u);
	EXPECT_EQ(efi_smp::sLog, "smp: 4 processors, local APIC at 0xfee00000, "
		"I/O APIC at 0xfec00000\n");
}


TEST_F(SmpTest, DiscoveryWithoutApicOrTable)
{
	// The last table still lists an I/O APIC, yet its address is expected to stay 0: without an
	// enabled processor nothing from the table is recorded.
	const struct {
		const char* name;
		uint32 edx;
		std::vector<uint8> table;
	} kCases[] = {
		{ "no on-chip APIC", 0, madt({ 0, 1 }) },
		{ "no MADT", kApicPresent, {} },
		{ "no enabled processor", kApicPresent, madt({}) },
	};
	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testCase.name);
		SetUp();
		efi_smp::sLeaf1.edx = testCase.edx;
		efi_smp::sMadt = testCase.table;
		efi_smp::smp_init();
		EXPECT_EQ(gKernelArgs.cpu_count, 1u);
		EXPECT_EQ(gKernelArgs.arch_data.local_apic_physical, 0u);
		EXPECT_EQ(gKernelArgs.arch_data.io_apic_physical, 0u);
	}
}


TEST_F(SmpTest, PreparationGivesEveryOtherProcessorAStack)
{
	efi_smp::smp_init();
	efi_smp::smp_init_other_cpus();

	EXPECT_TRUE(efi_smp::sCalibrated);
	EXPECT_EQ(LocalApic(), kLocalApic);
	EXPECT_EQ(gKernelArgs.cpu_count, 4u);
	// The start-up program's pages are taken before anything is written.
	EXPECT_EQ(efi_smp::sReservedPages,
		(std::vector<EFI_PHYSICAL_ADDRESS>{ 0x8000, 0x9000 }));
	// Three stacks for four processors, as the boot processor gets none here.
	EXPECT_EQ(StacksGiven(), 3u);
	// Processor i uses region i - 1, because processor 0 has no region. Processor 3 therefore has
	// its stack at 0xffffffff90020000.
	for (uint32 i = 1; i < 4; i++) {
		SCOPED_TRACE(i);
		uint64 start = gKernelArgs.cpu_stacks[i].start;
		uint64 size = gKernelArgs.cpu_stacks[i].size;
		EXPECT_EQ(start, 0xffffffff90000000ULL + (i - 1) * 0x10000);
		EXPECT_EQ(size, 0x5000u);
		// Cleared.
		EXPECT_EQ(std::count(efi_smp::sStacks[i - 1]->begin(),
			efi_smp::sStacks[i - 1]->end(), 0), 0x5000);
	}
}


TEST_F(SmpTest, StartupPagesInUseMeanOneProcessor)
{
	// With 0x9000 taken, the request for 0x8000 succeeds first and the second one fails, which
	// must still lead to one processor and no stacks.
	for (EFI_PHYSICAL_ADDRESS taken : { 0x8000, 0x9000 }) {
		SCOPED_TRACE(taken);
		SetUp();
		// Set after SetUp, which empties the set.
		efi_smp::sTakenPages = { taken };
		efi_smp::smp_init();
		efi_smp::smp_init_other_cpus();
		EXPECT_EQ(gKernelArgs.cpu_count, 1u);
		EXPECT_EQ(StacksGiven(), 0u);
		EXPECT_NE(efi_smp::sLog.find("is in use, starting no other processor"),
			std::string::npos);
		// The kernel still gets the APIC and its timer.
		EXPECT_TRUE(efi_smp::sCalibrated);
		EXPECT_EQ(LocalApic(), kLocalApic);
	}
}


TEST_F(SmpTest, SafeModeOptions)
{
	// Turning off SMP keeps the APIC address and the timer calibration but takes no pages or
	// stacks. Turning off the APIC, in the second half, drops the address and the calibration as
	// well.
	efi_smp::sSafemode["disable_smp"] = true;
	efi_smp::smp_init();
	efi_smp::smp_init_other_cpus();
	EXPECT_EQ(gKernelArgs.cpu_count, 1u);
	EXPECT_TRUE(efi_smp::sCalibrated);
	EXPECT_EQ(gKernelArgs.arch_data.local_apic_physical, kLocalApic);
	EXPECT_EQ(StacksGiven(), 0u);
	EXPECT_TRUE(efi_smp::sReservedPages.empty());

	// Removes the first option and the recorded calibration, which would otherwise carry over into
	// the second half.
	SetUp();
	efi_smp::sSafemode["disable_apic"] = true;
	efi_smp::smp_init();
	efi_smp::smp_init_other_cpus();
	EXPECT_EQ(gKernelArgs.cpu_count, 1u);
	EXPECT_FALSE(efi_smp::sCalibrated);
	EXPECT_EQ(gKernelArgs.arch_data.local_apic_physical, 0u);
	EXPECT_EQ(LocalApic(), 0u);
	EXPECT_EQ(StacksGiven(), 0u);
}


TEST_F(SmpTest, NoCalibratedClockMeansOneProcessor)
{
	// The table lists four processors and the pages are free, so the missing clock is the only
	// reason left for staying at one.
	efi_smp::gTimeConversionFactor = 0;
	efi_smp::smp_init();
	efi_smp::smp_init_other_cpus();
	EXPECT_EQ(gKernelArgs.cpu_count, 1u);
	EXPECT_EQ(StacksGiven(), 0u);
}


// A MADT that names no local APIC address leaves nothing to start the
// other processors with: neither the start-up pages nor stacks are taken,
// and the kernel is told of one processor.
TEST_F(SmpTest, MadtWithoutApicAddressMeansOneProcessor)
{
	uint32 none = 0;
	// Overwrites only the APIC address; the four processor entries remain in the table.
	memcpy(efi_smp::sMadt.data() + 0x24, &none, 4);
	efi_smp::smp_init();
	efi_smp::smp_init_other_cpus();
	EXPECT_EQ(gKernelArgs.cpu_count, 1u);
	EXPECT_EQ(gKernelArgs.arch_data.local_apic_physical, 0u);
	EXPECT_EQ(LocalApic(), 0u);
	EXPECT_FALSE(efi_smp::sCalibrated);
	EXPECT_EQ(StacksGiven(), 0u);
	EXPECT_TRUE(efi_smp::sReservedPages.empty());
}


TEST_F(SmpTest, UnmappableApicMeansNoApic)
{
	// The table does name an APIC address here, but one that cannot be mapped is of no use to the
	// kernel, so the arguments must end up as on a machine without an APIC.
	efi_smp::sMapFails = true;
	efi_smp::smp_init();
	efi_smp::smp_init_other_cpus();
	EXPECT_EQ(gKernelArgs.cpu_count, 1u);
	EXPECT_EQ(gKernelArgs.arch_data.local_apic_physical, 0u);
	EXPECT_FALSE(efi_smp::sCalibrated);
}

}	// namespace
