// ACPI root pointer and root table checks, and the table search, over
// memory reached through a mapping function so that they run on crafted
// buffers as well as on the firmware's tables.
#ifndef EFI_X86_64_ACPI_TABLES_H
#define EFI_X86_64_ACPI_TABLES_H

#include <SupportDefs.h>

static const size_t kAcpiRsdpSize = 20;
static const size_t kAcpiExtendedRsdpSize = 36;
static const size_t kAcpiHeaderSize = 36;

// Little-endian fields at any alignment.
static inline uint32
acpi_read32(const uint8* data)
{
	uint32 value;
	__builtin_memcpy(&value, data, sizeof(value));
	return value;
}


static inline uint64
acpi_read64(const uint8* data)
{
	uint64 value;
	__builtin_memcpy(&value, data, sizeof(value));
	return value;
}

// Returns a readable pointer to size bytes at the physical address, or null
// when they cannot be reached.
typedef const uint8* (*acpi_map_function)(uint64 address, size_t size);

// Whether the bytes sum to 0 modulo 256.
bool acpi_checksum_ok(const uint8* data, size_t size);

// The u32 length field of a table header.
static inline uint32
acpi_table_length(const uint8* header)
{
	return acpi_read32(header + 4);
}

// A validated root table: 4-byte entries (RSDT) or 8-byte entries (XSDT).
struct acpi_root_table {
	const uint8* table;
	uint32 entry_size;
};

// Checks one root pointer candidate from the configuration table and the
// root table it leads to, logging each finding. Returns true and fills
// root when both pass.
bool acpi_check_rsdp(const uint8* rsdp, acpi_map_function map,
	acpi_root_table* root);

// Searches the entries of a root table for a table with the four-character
// signature. *_entryCount caches the entry count between calls (-1 until
// first computed). Returns the table header or null.
const uint8* acpi_find_table_generic(const uint8* root, uint32 entrySize,
	int32* _entryCount, const char* signature, acpi_map_function map);

#endif
