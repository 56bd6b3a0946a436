// MADT walk. Entries are (type, length, ...) records after the fixed
// part; a length below 2 could never advance, and an entry running past
// the table's end is not trusted, so either ends the walk.
#include <string.h>

#include "acpi_tables.h"
#include "madt.h"

namespace {

const uint32 kLocalApicAddressOffset = 0x24;
const uint32 kFirstEntryOffset = 0x2c;

const uint8 kLocalApicEntry = 0;
const uint8 kIOApicEntry = 1;
const uint8 kLocalApicEntrySize = 8;
const uint8 kIOApicEntrySize = 8;
const uint32 kLocalApicEnabled = 0x1;


bool
is_recorded(const madt_processors* processors, uint32 apicId)
{
	for (uint32 i = 0; i < processors->count; i++) {
		if (processors->apic_ids[i] == apicId)
			return true;
	}
	return false;
}

}	// namespace


bool
madt_find_processors(const uint8* table, uint32 length, uint32 bootApicId,
	madt_processors* processors)
{
	memset(processors, 0, sizeof(*processors));
	if (length < kFirstEntryOffset)
		return false;
	processors->local_apic_physical = acpi_read32(table + kLocalApicAddressOffset);

	// Index 0 is the boot processor's, listed or not: it enters the kernel
	// as processor 0 and must never be sent a start-up sequence.
	processors->apic_ids[0] = bootApicId;
	processors->count = 1;
	bool anyEnabled = false;
	bool ioApicSeen = false;

	uint32 offset = kFirstEntryOffset;
	while (length - offset >= 2) {
		const uint8* entry = table + offset;
		uint8 entryLength = entry[1];
		if (entryLength < 2 || entryLength > length - offset)
			break;

		if (entry[0] == kLocalApicEntry && entryLength >= kLocalApicEntrySize
			&& (acpi_read32(entry + 4) & kLocalApicEnabled) != 0) {
			anyEnabled = true;
			uint32 apicId = entry[3];
			// A processor listed twice would get a second INIT while it
			// already runs the kernel.
			if (processors->count < kMaxCpuCount
				&& !is_recorded(processors, apicId))
				processors->apic_ids[processors->count++] = apicId;
		} else if (entry[0] == kIOApicEntry && entryLength >= kIOApicEntrySize
			&& !ioApicSeen) {
			processors->io_apic_physical = acpi_read32(entry + 4);
			ioApicSeen = true;
		}
		offset += entryLength;
	}
	return anyEnabled;
}
