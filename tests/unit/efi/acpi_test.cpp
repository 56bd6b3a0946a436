// The ACPI root lookup through the firmware's configuration table. The
// ACPI code is compiled into the test inside its own namespace with a fake
// system table; the tables are host buffers, reached through 64-bit XSDT
// entries.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <boot/kernel_args.h>

#include "../../../src/system/boot/platform/efi/efi_platform.h"

namespace efi_acpi_init {

#include "log_recorder.h"

// This and the system table pointer are defined before the ACPI sources are included, so the names
// used there resolve to these fakes.
kernel_args gKernelArgs;
EFI_SYSTEM_TABLE* kSystemTable;

#include "../../../src/system/boot/platform/efi/x86_64/acpi_tables.cpp"
#include "../../../src/system/boot/platform/efi/x86_64/acpi.cpp"

}	// namespace efi_acpi_init

namespace {

namespace fake = efi_acpi_init;


void
fix_checksum(uint8* data, size_t size, size_t checksumOffset)
{
	// Cleared first so that the old value does not count in the sum.
	data[checksumOffset] = 0;
	uint8 sum = 0;
	for (size_t i = 0; i < size; i++)
		sum += data[i];
	data[checksumOffset] = (uint8)(0x100 - sum);
}


// A table with the signature and the 64-bit entries.
std::vector<uint8>
table(const char* signature, const std::vector<const uint8*>& entries = {})
{
	// A 36-byte header and 8 bytes per entry; two entries give a length of 52. A table without
	// entries is just the header.
	std::vector<uint8> data(36 + 8 * entries.size(), 0);
	memcpy(data.data(), signature, 4);
	uint32 length = data.size();
	memcpy(data.data() + 4, &length, 4);
	for (size_t i = 0; i < entries.size(); i++) {
		// The entries are host pointers, so the buffers they point to must outlive the table and
		// keep their place.
		uint64 address = (addr_t)entries[i];
		memcpy(data.data() + 36 + 8 * i, &address, 8);
	}
	fix_checksum(data.data(), data.size(), 9);
	return data;
}


std::vector<uint8>
rsdp(const uint8* xsdt)
{
	std::vector<uint8> data(36, 0);
	memcpy(data.data(), "RSD PTR ", 8);
	// Revision 2 makes the XSDT address count. The RSDT address stays 0, so there is no other root
	// table to fall back to.
	data[15] = 2;
	uint64 address = (addr_t)xsdt;
	memcpy(data.data() + 24, &address, 8);
	// Basic checksum first, because byte 8 is part of the 36 bytes summed next.
	fix_checksum(data.data(), 20, 8);
	fix_checksum(data.data(), 36, 32);
	return data;
}


class AcpiInitTest : public testing::Test {
protected:
	void SetUp() override
	{
		fake::gKernelArgs = {};
		fake::sLog.clear();
		// The ACPI code keeps its root tables and entry count in statics. Without this reset a
		// test would start with pointers into the buffers of the previous fixture.
		fake::sAcpiRsdt = nullptr;
		fake::sAcpiXsdt = nullptr;
		fake::sNumEntries = -1;
		// Built from the inside out: each table stores the address of the one before it, and its
		// checksum covers that address. The null first entry makes a lookup of "APIC" step over
		// it.
		fMadt = table("APIC");
		fXsdt = table("XSDT", { nullptr, fMadt.data() });
		fRsdp = rsdp(fXsdt.data());
		fSystemTable = {};
		fake::kSystemTable = &fSystemTable;
	}

	void Firmware(const std::vector<EFI_CONFIGURATION_TABLE>& entries)
	{
		// The system table holds a bare pointer to the array, so the fixture keeps a copy that
		// lives as long as the test.
		fEntries = entries;
		fSystemTable.NumberOfTableEntries = fEntries.size();
		fSystemTable.ConfigurationTable = fEntries.data();
	}

	uint64 AcpiRoot()
	{
		uint64 root = fake::gKernelArgs.arch_data.acpi_root;
		return root;
	}

	std::vector<uint8> fMadt;
	std::vector<uint8> fXsdt;
	std::vector<uint8> fRsdp;
	EFI_SYSTEM_TABLE fSystemTable;
	std::vector<EFI_CONFIGURATION_TABLE> fEntries;
};


TEST_F(AcpiInitTest, FindsTheRootAndItsTables)
{
	Firmware({ { kEfiAcpi20TableGuid, fRsdp.data() } });
	fake::acpi_init();
	// The kernel gets the address of the root pointer itself, not that of the XSDT.
	EXPECT_EQ(AcpiRoot(), (addr_t)fRsdp.data());
	EXPECT_EQ(fake::acpi_find_table("APIC"), fMadt.data());
	EXPECT_EQ(fake::acpi_find_table("HPET"), nullptr);
}


TEST_F(AcpiInitTest, OnlyAcpi10TableMeansNoAcpi)
{
	Firmware({ { kEfiAcpi10TableGuid, fRsdp.data() } });
	fake::acpi_init();
	EXPECT_EQ(AcpiRoot(), 0u);
	EXPECT_EQ(fake::acpi_find_table("APIC"), nullptr);
	// The root pointer is valid, yet even a success message is absent: an entry with the ACPI 1.0
	// GUID is not examined, and a lookup without a root is silent.
	EXPECT_EQ(fake::sLog, "");
}


TEST_F(AcpiInitTest, FirstEntryThatPassesWins)
{
	// Damages a copy, so fRsdp remains valid for the later entries.
	std::vector<uint8> broken = fRsdp;
	broken[32]++;
	// Same contents as fRsdp in another buffer, so the address shows which of the two valid
	// entries was taken.
	std::vector<uint8> second = rsdp(fXsdt.data());
	Firmware({ { kEfiAcpi20TableGuid, nullptr },
		{ kEfiAcpi20TableGuid, broken.data() },
		{ kEfiAcpi10TableGuid, fRsdp.data() },
		{ kEfiAcpi20TableGuid, second.data() },
		{ kEfiAcpi20TableGuid, fRsdp.data() } });
	fake::acpi_init();
	EXPECT_NE(fake::sLog.find("acpi: rsdp failed extended checksum\n"),
		std::string::npos);
	EXPECT_EQ(AcpiRoot(), (addr_t)second.data());
	EXPECT_EQ(fake::acpi_find_table("APIC"), fMadt.data());
}

}	// namespace
