// HPET discovery over crafted tables. The HPET code is compiled into the
// test inside its own namespace, with the table lookup and the device
// mapping replaced.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <memory_regions.h>

#include "../../../src/system/boot/platform/efi/x86_64/acpi.h"
#include "../../../src/system/boot/platform/efi/x86_64/acpi_tables.h"

namespace efi_hpet {

#include "log_recorder.h"

kernel_args gKernelArgs;
std::vector<uint8> sTable;
std::vector<addr_t> sMapped;
bool sMapFails;


const void*
acpi_find_table(const char* signature)
{
	return strcmp(signature, "HPET") == 0 && !sTable.empty()
		? sTable.data() : nullptr;
}


addr_t
mmu_map_physical_memory(addr_t physicalAddress, size_t, uint32)
{
	sMapped.push_back(physicalAddress);
	return sMapFails ? 0 : physicalAddress;
}

#include "../../../src/system/boot/platform/efi/x86_64/hpet.cpp"

}	// namespace efi_hpet

namespace {

namespace fake = efi_hpet;


// An HPET table of the length whose register block lies at the address.
std::vector<uint8>
hpet_table(uint32 length, uint64 address)
{
	std::vector<uint8> table(std::max<uint32>(length, 0x34), 0);
	memcpy(table.data(), "HPET", 4);
	memcpy(table.data() + 4, &length, 4);
	memcpy(table.data() + 0x2c, &address, 8);
	return table;
}


uint64
hpet_field()
{
	uint64 address = fake::gKernelArgs.arch_data.hpet;
	return address;
}


TEST(HpetTest, RegistersFromTheTable)
{
	const struct {
		const char* name;
		std::vector<uint8> table;
		bool mapFails;
		uint32 physical;
	} kCases[] = {
		{ "found", hpet_table(0x38, 0xfed00000), false, 0xfed00000 },
		{ "no table", {}, false, 0 },
		{ "table too short for the address", hpet_table(0x30, 0xfed00000),
			false, 0 },
		// The kernel arguments hold 32 bits; a truncated address would name
		// other memory.
		{ "above 4 GiB", hpet_table(0x38, 0x1fed00000ULL), false, 0 },
		{ "cannot be mapped", hpet_table(0x38, 0xfed00000), true, 0 },
	};
	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testCase.name);
		fake::gKernelArgs = {};
		fake::gKernelArgs.arch_data.hpet_physical = 0x1234;
		fake::gKernelArgs.arch_data.hpet = 0x1234;
		fake::sTable = testCase.table;
		fake::sMapFails = testCase.mapFails;
		fake::sMapped.clear();

		fake::hpet_init();
		EXPECT_EQ(fake::gKernelArgs.arch_data.hpet_physical,
			testCase.physical);
		EXPECT_EQ(hpet_field(), testCase.physical);
		if (testCase.physical != 0) {
			EXPECT_EQ(fake::sMapped, (std::vector<addr_t>{ 0xfed00000 }));
		}
	}
}

}	// namespace
