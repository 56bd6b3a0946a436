// The MADT walk over crafted tables.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// The walk is compiled into the test.
#include "../../../src/system/boot/platform/efi/x86_64/madt.cpp"

namespace {

// The tests build ACPI MADT tables byte by byte and check what madt_find_processors() reads from
// them: the APIC addresses and the list of processors to start. MadtBuilder appends entries and
// keeps the header's length in step, and ids() turns the result into a vector for comparison. The
// boot processor's APIC ID is passed in separately, as it must take index 0.
const uint32 kLocalApic = 0xfee00000;


// A MADT: header with length and local APIC address, then the entries.
class MadtBuilder {
public:
	// The fixed part is 0x2c bytes: the common ACPI header of 0x24 bytes, the local APIC address
	// and a flags word. An entry starts right behind it.
	MadtBuilder()
		:
		fTable(0x2c, 0)
	{
		memcpy(fTable.data(), "APIC", 4);
		memcpy(fTable.data() + 0x24, &kLocalApic, 4);
	}

	MadtBuilder& Processor(uint8 apicId, bool enabled)
	{
		uint32 flags = enabled ? 1 : 0;
		// Type 0, length 8, processor ID, APIC ID, then 32 bits of flags, of which bit 0 means
		// enabled.
		std::vector<uint8> entry = { 0, 8, apicId, apicId, 0, 0, 0, 0 };
		memcpy(entry.data() + 4, &flags, 4);
		return Raw(entry);
	}

	MadtBuilder& IOApic(uint32 address)
	{
		// Type 1, length 12; the I/O APIC's address is at offset 4.
		std::vector<uint8> entry = { 1, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
		memcpy(entry.data() + 4, &address, 4);
		return Raw(entry);
	}

	// Appends the bytes unchecked, so tests can add malformed entries, and then updates the length
	// at offset 4 of the header. The insertion may move the storage, so Data() has to be called
	// after the last entry was added.
	MadtBuilder& Raw(const std::vector<uint8>& entry)
	{
		fTable.insert(fTable.end(), entry.begin(), entry.end());
		uint32 length = fTable.size();
		memcpy(fTable.data() + 4, &length, 4);
		return *this;
	}

	const uint8* Data() const { return fTable.data(); }
	uint32 Length() const { return fTable.size(); }

private:
	std::vector<uint8> fTable;
};


std::vector<uint32>
ids(const madt_processors& processors)
{
	return std::vector<uint32>(processors.apic_ids,
		processors.apic_ids + processors.count);
}


TEST(MadtTest, EnabledProcessorsAndFirstIOApic)
{
	MadtBuilder madt;
	// Processor 1 is disabled and must be left out, and the second I/O APIC must not replace the
	// first. The type 9 entry is stepped over by its length, so processor 3 behind it is still
	// found.
	madt.Processor(0, true).Processor(1, false).IOApic(0xfec00000)
		.Processor(2, true).IOApic(0xfec01000).Raw({ 9, 4, 0, 0 })
		.Processor(3, true);
	madt_processors processors;
	ASSERT_TRUE(madt_find_processors(madt.Data(), madt.Length(), 0,
		&processors));
	EXPECT_EQ(processors.local_apic_physical, kLocalApic);
	EXPECT_EQ(processors.io_apic_physical, 0xfec00000u);
	EXPECT_EQ(ids(processors), (std::vector<uint32>{ 0, 2, 3 }));
}


TEST(MadtTest, BootProcessorComesFirstWhereverItIsListed)
{
	// Only the boot processor moves; the others keep the order of the table, so boot ID 6 turns 4,
	// 5, 6 into 6, 4, 5.
	const struct {
		const char* name;
		uint32 bootId;
		std::vector<uint32> expected;
	} kCases[] = {
		{ "listed first", 4, { 4, 5, 6 } },
		{ "listed last", 6, { 6, 4, 5 } },
		{ "listed in the middle", 5, { 5, 4, 6 } },
		// The processor running the loader exists even if the table
		// forgot it.
		{ "not listed", 9, { 9, 4, 5, 6 } },
	};
	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testCase.name);
		MadtBuilder madt;
		madt.Processor(4, true).Processor(5, true).Processor(6, true);
		madt_processors processors;
		ASSERT_TRUE(madt_find_processors(madt.Data(), madt.Length(),
			testCase.bootId, &processors));
		EXPECT_EQ(ids(processors), testCase.expected);
	}
}


TEST(MadtTest, AtMost64Processors)
{
	MadtBuilder madt;
	for (uint32 id = 0; id < 70; id++)
		madt.Processor(id, true);

	madt_processors processors;
	ASSERT_TRUE(madt_find_processors(madt.Data(), madt.Length(), 0,
		&processors));
	EXPECT_EQ(processors.count, 64u);
	EXPECT_EQ(processors.apic_ids[63], 63u);

	// A boot processor listed beyond the 64th entry still gets index 0.
	ASSERT_TRUE(madt_find_processors(madt.Data(), madt.Length(), 69,
		&processors));
	EXPECT_EQ(processors.count, 64u);
	// The boot processor takes one of the 64 places, and the others follow from ID 0 on.
	EXPECT_EQ(processors.apic_ids[0], 69u);
	EXPECT_EQ(processors.apic_ids[1], 0u);
}


// A processor listed twice must be started once: a second INIT would
// reset it while it already runs the kernel.
TEST(MadtTest, ProcessorListedTwiceIsRecordedOnce)
{
	MadtBuilder madt;
	// The repeated IDs include 0, the boot processor, whose place is reserved apart from the
	// walk's order.
	madt.Processor(0, true).Processor(1, true).Processor(2, true)
		.Processor(1, true).Processor(0, true).Processor(2, true)
		.Processor(3, true);
	madt_processors processors;
	ASSERT_TRUE(madt_find_processors(madt.Data(), madt.Length(), 0,
		&processors));
	EXPECT_EQ(ids(processors), (std::vector<uint32>{ 0, 1, 2, 3 }));
}


TEST(MadtTest, NoEnabledProcessor)
{
	MadtBuilder disabled;
	disabled.Processor(0, false).Processor(1, false).IOApic(0xfec00000);
	MadtBuilder empty;
	madt_processors processors;
	// Boot ID 0 is passed in, yet it does not make up for a table without any enabled processor:
	// the call fails instead of returning that one ID.
	EXPECT_FALSE(madt_find_processors(disabled.Data(), disabled.Length(), 0,
		&processors));
	EXPECT_FALSE(madt_find_processors(empty.Data(), empty.Length(), 0,
		&processors));
	// Too short for the fixed part.
	EXPECT_FALSE(madt_find_processors(empty.Data(), 0x20, 0, &processors));
}


TEST(MadtTest, MalformedEntriesEndTheWalk)
{
	// A length of 0 would keep the walk at the same entry forever, and a length of 1 does not even
	// cover the type and length bytes. The last entry claims 200 bytes where 12 are left.
	const struct {
		const char* name;
		std::vector<uint8> entry;
	} kCases[] = {
		{ "length 0", { 0, 0, 0, 7, 1, 0, 0, 0 } },
		{ "length 1", { 0, 1, 0, 7, 1, 0, 0, 0 } },
		{ "runs past the table", { 2, 200, 0, 0 } },
	};
	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testCase.name);
		MadtBuilder madt;
		madt.Processor(0, true).Raw(testCase.entry).Processor(1, true);
		madt_processors processors;
		ASSERT_TRUE(madt_find_processors(madt.Data(), madt.Length(), 0,
			&processors));
		// Neither ID 7 from the malformed entry nor processor 1 behind it may show up.
		EXPECT_EQ(ids(processors), (std::vector<uint32>{ 0 }));
	}

	// An entry too short for its fields is skipped, not read past.
	MadtBuilder shortEntries;
	// Reading past the first entry would take the next one's bytes 1, 6, 0, 0 as flags, with bit 0
	// set, and record processor 7. Reading past the second would yield the I/O APIC address
	// 0x08000000.
	shortEntries.Raw({ 0, 4, 0, 7 }).Raw({ 1, 6, 0, 0, 0, 0 })
		.Processor(1, true);
	madt_processors processors;
	ASSERT_TRUE(madt_find_processors(shortEntries.Data(),
		shortEntries.Length(), 1, &processors));
	EXPECT_EQ(ids(processors), (std::vector<uint32>{ 1 }));
	EXPECT_EQ(processors.io_apic_physical, 0u);
}

}	// namespace
