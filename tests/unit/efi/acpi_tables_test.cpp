// ACPI root pointer checks and the table search over crafted tables in a
// fake physical memory. The table code is compiled into the test inside
// its own namespace, with a log recorder in place of the loader's dprintf.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <SupportDefs.h>

namespace efi_acpi {

#include "log_recorder.h"

#include "../../../src/system/boot/platform/efi/x86_64/acpi_tables.cpp"

}	// namespace efi_acpi

namespace {

using efi_acpi::acpi_root_table;

// Physical memory from kBase; tables are placed at fixed offsets.
const uint64 kBase = 0x7fe00000;
// 64 KiB, so the fake memory ends before kBase + 0x10000. The tables stand 0x1000 or more apart
// and do not overlap.
std::vector<uint8> sMemory(0x10000);


const uint8*
map_fake(uint64 address, size_t size)
{
	// The size is compared with what is left after the offset, so a huge length cannot wrap the
	// sum. For kRsdt 0xf000 bytes are left, and a length of 0xfffffff0 gives null.
	if (address < kBase || address - kBase > sMemory.size()
		|| size > sMemory.size() - (address - kBase))
		return nullptr;
	return sMemory.data() + (address - kBase);
}


uint8*
at(uint64 address)
{
	// Unlike map_fake() this does no range check, so the address must lie inside the fake memory.
	return sMemory.data() + (address - kBase);
}


void
put32(uint8* data, uint32 value)
{
	memcpy(data, &value, 4);
}


void
put64(uint8* data, uint64 value)
{
	// Copied bytewise because root table entries start at offset 36, which is not a multiple of 8.
	memcpy(data, &value, 8);
}


// Sets the byte at checksumOffset so that bytes [0, size) sum to 0.
void
fix_checksum(uint8* data, size_t size, size_t checksumOffset)
{
	// The old checksum byte must not count in the sum, so it is cleared first.
	data[checksumOffset] = 0;
	uint8 sum = 0;
	for (size_t i = 0; i < size; i++)
		sum += data[i];
	// A sum of 0x30 gives 0xd0. A sum of 0 gives 0x100, which the cast turns into 0.
	data[checksumOffset] = (uint8)(0x100 - sum);
}


// A table header with the signature and length, checksum fixed.
void
make_table(uint64 address, const char* signature, uint32 length)
{
	uint8* table = at(address);
	memset(table, 0, length);
	memcpy(table, signature, 4);
	put32(table + 4, length);
	// Comes last, since any later change to the table would break the sum. Byte 9 is the checksum
	// in the table header.
	fix_checksum(table, length, 9);
}


// A root table holding the entries, 4 or 8 bytes each.
void
make_root(uint64 address, const char* signature,
	const std::vector<uint64>& entries, uint32 entrySize)
{
	// The header takes 36 bytes, so two 4-byte entries or one 8-byte entry both give a length of
	// 44.
	uint32 length = 36 + entrySize * entries.size();
	uint8* table = at(address);
	memset(table, 0, length);
	memcpy(table, signature, 4);
	put32(table + 4, length);
	for (size_t i = 0; i < entries.size(); i++) {
		if (entrySize == 8)
			put64(table + 36 + 8 * i, entries[i]);
		else
			put32(table + 36 + 4 * i, (uint32)entries[i]);
	}
	fix_checksum(table, length, 9);
}


// A root pointer of the revision pointing to the two root tables.
void
make_rsdp(uint64 address, uint8 revision, uint32 rsdt, uint64 xsdt)
{
	uint8* rsdp = at(address);
	memset(rsdp, 0, 36);
	memcpy(rsdp, "RSD PTR ", 8);
	memcpy(rsdp + 9, "QUELT ", 6);
	// All 36 bytes are filled in for revision 0 as well, so a test can show which of them are
	// ignored there.
	rsdp[15] = revision;
	put32(rsdp + 16, rsdt);
	put32(rsdp + 20, 36);
	put64(rsdp + 24, xsdt);
	// The order matters: the sum over 36 bytes includes byte 8, so the basic checksum has to be
	// final first. Byte 32 lies outside the first 20 bytes and leaves the basic sum intact.
	fix_checksum(rsdp, 20, 8);
	fix_checksum(rsdp, 36, 32);
}


const uint64 kRsdp = kBase + 0x100;
const uint64 kRsdt = kBase + 0x1000;
const uint64 kXsdt = kBase + 0x2000;
const uint64 kMadt = kBase + 0x3000;
const uint64 kHpet = kBase + 0x4000;


class AcpiTablesTest : public testing::Test {
protected:
	void SetUp() override
	{
		std::fill(sMemory.begin(), sMemory.end(), 0);
		efi_acpi::sLog.clear();
		make_table(kMadt, "APIC", 0x40);
		make_table(kHpet, "HPET", 0x38);
		// The two root tables differ in content: the RSDT lists APIC and then HPET, the XSDT just
		// HPET. Entry counts therefore tell them apart.
		make_root(kRsdt, "RSDT", { kMadt, kHpet }, 4);
		make_root(kXsdt, "XSDT", { kHpet }, 8);
	}

	bool Check(acpi_root_table* root)
	{
		return efi_acpi::acpi_check_rsdp(at(kRsdp), map_fake, root);
	}

	bool Logged(const std::string& line)
	{
		return efi_acpi::sLog.find(line) != std::string::npos;
	}
};


TEST_F(AcpiTablesTest, RootPointerChoosesTheRootTable)
{
	const struct {
		const char* name;
		uint8 revision;
		uint32 rsdt;
		uint64 xsdt;
		bool valid;
		uint64 root;
		uint32 entrySize;
	} kCases[] = {
		{ "revision 0 uses the RSDT", 0, (uint32)kRsdt, kXsdt, true, kRsdt,
			4 },
		{ "revision 2 prefers the XSDT", 2, (uint32)kRsdt, kXsdt, true, kXsdt,
			8 },
		{ "revision 2 without XSDT address", 2, (uint32)kRsdt, 0, true, kRsdt,
			4 },
		{ "XSDT address at a non-XSDT table", 2, (uint32)kRsdt, kMadt, true,
			kRsdt, 4 },
		{ "no root table at all", 0, 0, 0, false, 0, 0 },
		{ "RSDT address at a non-RSDT table", 0, (uint32)kHpet, 0, false, 0,
			0 },
		{ "RSDT address outside memory", 0, 0x1000, 0, false, 0, 0 },
	};

	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testCase.name);
		// Each case rewrites the root pointer at the same place; the tables from SetUp() stay as
		// they are.
		make_rsdp(kRsdp, testCase.revision, testCase.rsdt, testCase.xsdt);
		acpi_root_table root = {};
		EXPECT_EQ(Check(&root), testCase.valid);
		// A refused root pointer makes no promise about the contents of root, so they are not
		// compared.
		if (testCase.valid) {
			EXPECT_EQ(root.table, at(testCase.root));
			EXPECT_EQ(root.entry_size, testCase.entrySize);
		}
	}
}


TEST_F(AcpiTablesTest, RootPointerChecksums)
{
	make_rsdp(kRsdp, 2, (uint32)kRsdt, kXsdt);
	// Byte 8 belongs to both sums. The message shows that the basic one is checked first.
	at(kRsdp)[8]++;
	acpi_root_table root = {};
	EXPECT_FALSE(Check(&root));
	EXPECT_TRUE(Logged("acpi: rsdp failed basic checksum\n"));

	// Bytes 20 to 35 count only for revisions above 0.
	efi_acpi::sLog.clear();
	make_rsdp(kRsdp, 2, (uint32)kRsdt, kXsdt);
	// Byte 32 is outside the first 20 bytes, so the basic checksum still holds and the extended
	// one has to catch this.
	at(kRsdp)[32]++;
	EXPECT_FALSE(Check(&root));
	EXPECT_TRUE(Logged("acpi: rsdp failed extended checksum\n"));

	efi_acpi::sLog.clear();
	make_rsdp(kRsdp, 0, (uint32)kRsdt, kXsdt);
	// The same damage as before, but with revision 0 the root pointer is accepted.
	at(kRsdp)[32]++;
	EXPECT_TRUE(Check(&root));
	EXPECT_TRUE(Logged("acpi: found rsdp at "));
	EXPECT_TRUE(Logged("oem id: QUELT , rev 0\n"));
	EXPECT_TRUE(Logged("acpi: found valid RSDT at "));
}


TEST_F(AcpiTablesTest, RootTableChecksumAndLength)
{
	make_rsdp(kRsdp, 0, (uint32)kRsdt, 0);
	// Offset 40 is the first byte of the second entry (36 + 4). The header stays intact, so the
	// checksum must cover the entries as well.
	at(kRsdt)[40]++;
	acpi_root_table root = {};
	EXPECT_FALSE(Check(&root));
	EXPECT_TRUE(Logged("acpi: rsdt failed checksum validation\n"));

	// A length that does not cover the header, or runs out of memory, is
	// refused rather than summed.
	for (uint32 length : { 0u, 35u, 0xfffffff0u }) {
		SCOPED_TRACE(length);
		make_root(kRsdt, "RSDT", {}, 4);
		put32(at(kRsdt) + 4, length);
		// Makes the 36 header bytes sum to 0. Byte 35 is 0, so lengths 0 and 35 also cover bytes
		// that sum to 0, and the checksum alone would let them pass.
		fix_checksum(at(kRsdt), 36, 9);
		EXPECT_FALSE(Check(&root));
	}
}


TEST_F(AcpiTablesTest, TableSearch)
{
	// -1 means that the entries have not been counted yet. The search stores (44 - 36) / 4 = 2
	// here, and the next lookup in the same table reuses the variable.
	int32 count = -1;
	EXPECT_EQ(efi_acpi::acpi_find_table_generic(at(kRsdt), 4, &count, "HPET",
		map_fake), at(kHpet));
	EXPECT_EQ(count, 2);
	EXPECT_TRUE(Logged("acpi: searching 2 entries for table 'HPET'\n"));
	EXPECT_TRUE(Logged("acpi: Looking for 'HPET'. Skipping 'APIC'\n"));
	EXPECT_TRUE(Logged("acpi: Found 'HPET' @ "));

	EXPECT_EQ(efi_acpi::acpi_find_table_generic(at(kRsdt), 4, &count, "FACP",
		map_fake), nullptr);

	// Starts over for another root table: the count left behind is 2, but the XSDT has (44 - 36) /
	// 8 = 1 entry.
	count = -1;
	EXPECT_EQ(efi_acpi::acpi_find_table_generic(at(kXsdt), 8, &count, "HPET",
		map_fake), at(kHpet));
	EXPECT_EQ(efi_acpi::acpi_find_table_generic(nullptr, 8, &count, "HPET",
		map_fake), nullptr);
}


TEST_F(AcpiTablesTest, NullEntriesAreSkipped)
{
	// The zero entry comes first, so HPET is found only if the search goes on past it.
	make_root(kRsdt, "RSDT", { 0, kHpet }, 4);
	int32 count = -1;
	EXPECT_EQ(efi_acpi::acpi_find_table_generic(at(kRsdt), 4, &count, "HPET",
		map_fake), at(kHpet));
	EXPECT_TRUE(Logged("acpi: Looking for 'HPET'. Skipping 'null'\n"));
}


TEST_F(AcpiTablesTest, EmptyRootTableIsReportedOnEveryLookup)
{
	make_root(kRsdt, "RSDT", {}, 4);
	int32 count = -1;
	for (int i = 0; i < 2; i++) {
		// Cleared in each round, so the second message must come from the second lookup, which
		// starts with the count the first one left.
		efi_acpi::sLog.clear();
		EXPECT_EQ(efi_acpi::acpi_find_table_generic(at(kRsdt), 4, &count,
			"APIC", map_fake), nullptr);
		EXPECT_EQ(efi_acpi::sLog,
			"acpi: root system description table is empty\n");
	}
}

}	// namespace
