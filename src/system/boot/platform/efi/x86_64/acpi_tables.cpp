// ACPI root pointer and root table validation and the table search.
#include <stdio.h>
#include <string.h>

#include "acpi_tables.h"

namespace {

// acpi_check_rsdp validates a root pointer, prefers the XSDT over the RSDT it leads to, and hands
// back the mapped table with its entry width; acpi_find_table_generic then walks that table's
// entries. Tables are reached through the caller's map function, the root table first for its
// header and then, once its length is known, as a whole. The search reads the entries straight
// from the root it is given, so validation has to come first.
const size_t kRsdpOemIdOffset = 9;
const size_t kRsdpRevisionOffset = 15;
const size_t kRsdpRsdtOffset = 16;
const size_t kRsdpXsdtOffset = 24;


// The table at address if its header is reachable and starts with the
// signature; null otherwise.
const uint8*
map_table_with_signature(uint64 address, const char* signature,
	acpi_map_function map)
{
	if (address == 0)
		return nullptr;
	const uint8* header = map(address, kAcpiHeaderSize);
	if (header == nullptr || memcmp(header, signature, 4) != 0)
		return nullptr;
	return header;
}


// The whole table, once its length is known to cover its header.
bool
root_table_checksum_ok(const uint8* header, acpi_map_function map,
	uint64 address)
{
	uint32 length = acpi_table_length(header);
	if (length < kAcpiHeaderSize)
		return false;
	const uint8* table = map(address, length);
	return table != nullptr && acpi_checksum_ok(table, length);
}

}	// namespace


bool
acpi_checksum_ok(const uint8* data, size_t size)
{
	// The 8-bit sum wraps, so bytes 0xff and 0x01 add up to 0 and pass.
	uint8 sum = 0;
	for (size_t i = 0; i < size; i++)
		sum += data[i];
	return sum == 0;
}


bool
acpi_check_rsdp(const uint8* rsdp, acpi_map_function map,
	acpi_root_table* root)
{
	if (rsdp == nullptr)
		return false;
	if (memcmp(rsdp, "RSD PTR ", 8) == 0)
		dprintf("acpi_init: found ACPI RSDP signature at %p\n", rsdp);

	if (!acpi_checksum_ok(rsdp, kAcpiRsdpSize)) {
		dprintf("acpi: rsdp failed basic checksum\n");
		return false;
	}
	uint8 revision = rsdp[kRsdpRevisionOffset];
	// Revision 0 has only the 20-byte structure. For the others the XSDT address at offset 24 lies
	// beyond it, so the 36-byte sum must pass before that field is used.
	if (revision != 0 && !acpi_checksum_ok(rsdp, kAcpiExtendedRsdpSize)) {
		dprintf("acpi: rsdp failed extended checksum\n");
		return false;
	}

	uint32 rsdtAddress = acpi_read32(rsdp + kRsdpRsdtOffset);
	dprintf("acpi: found rsdp at %p oem id: %.6s, rev %d\n", rsdp,
		(const char*)rsdp + kRsdpOemIdOffset, revision);
	dprintf("acpi: rsdp points to rsdt at 0x%x\n", rsdtAddress);

	const uint8* table = nullptr;
	uint64 tableAddress = 0;
	uint32 entrySize = 4;
	if (revision != 0) {
		uint64 xsdtAddress = acpi_read64(rsdp + kRsdpXsdtOffset);
		if (xsdtAddress != 0) {
			table = map_table_with_signature(xsdtAddress, "XSDT", map);
			if (table != nullptr) {
				tableAddress = xsdtAddress;
				entrySize = 8;
			} else
				dprintf("acpi: invalid extended system description table\n");
		}
	}

	// Reached with null for revision 0, for a zero XSDT address and for an XSDT with an
	// unreachable header or another signature. An XSDT that fails only its checksum does not come
	// back here: the check below ends with false.
	if (table == nullptr) {
		if (rsdtAddress == 0) {
			dprintf("acpi: couldn't map rsdt header\n");
			return false;
		}
		table = map_table_with_signature(rsdtAddress, "RSDT", map);
		if (table == nullptr) {
			dprintf("acpi: invalid root system description table\n");
			return false;
		}
		tableAddress = rsdtAddress;
		dprintf("acpi: rsdt length: %u\n", acpi_table_length(table));
	}

	if (!root_table_checksum_ok(table, map, tableAddress)) {
		dprintf("acpi: rsdt failed checksum validation\n");
		return false;
	}

	dprintf("acpi: found valid %s at %p\n", entrySize == 8 ? "XSDT" : "RSDT",
		table);
	// The caller's root is written only on success.
	root->table = table;
	root->entry_size = entrySize;
	return true;
}


const uint8*
acpi_find_table_generic(const uint8* root, uint32 entrySize,
	int32* _entryCount, const char* signature, acpi_map_function map)
{
	if (root == nullptr)
		return nullptr;

	// Signed 64-bit arithmetic makes a length below the header negative, which is stored as 0
	// instead of wrapping. An XSDT of 52 bytes gives (52 - 36) / 8 = 2 entries; a partial last
	// entry is dropped.
	if (*_entryCount == -1) {
		int64 entries = ((int64)acpi_table_length(root)
			- (int64)kAcpiHeaderSize) / entrySize;
		*_entryCount = entries > 0 ? (int32)entries : 0;
	}
	if (*_entryCount <= 0) {
		dprintf("acpi: root system description table is empty\n");
		return nullptr;
	}

	dprintf("acpi: searching %d entries for table '%.4s'\n", *_entryCount,
		signature);
	// The root table was mapped whole when it was validated.
	const uint8* entry = root + kAcpiHeaderSize;
	for (int32 i = 0; i < *_entryCount; i++, entry += entrySize) {
		uint64 address = entrySize == 8 ? acpi_read64(entry) : acpi_read32(entry);
		const uint8* header = address != 0
			? map(address, kAcpiHeaderSize) : nullptr;
		if (header == nullptr) {
			dprintf("acpi: Looking for '%.4s'. Skipping '%.4s'\n", signature,
				"null");
			// A null or unreachable entry is passed over and does not end the search.
			continue;
		}
		if (memcmp(header, signature, 4) == 0) {
			dprintf("acpi: Found '%.4s' @ %p\n", signature, header);
			return header;
		}
		dprintf("acpi: Looking for '%.4s'. Skipping '%.4s'\n", signature,
			(const char*)header);
	}
	return nullptr;
}
