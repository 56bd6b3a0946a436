// The ACPI root table from the firmware's configuration table, and the
// table lookup. While the firmware runs, physical memory is mapped one to
// one, so firmware table addresses are loader addresses.
#include <boot/kernel_args.h>
#include <string.h>

#include "../efi_platform.h"
#include "acpi.h"
#include "acpi_tables.h"

namespace {

// At most one of the two is set.
const uint8* sAcpiRsdt;
const uint8* sAcpiXsdt;
int32 sNumEntries = -1;


const uint8*
map_identity(uint64 address, size_t size)
{
	if (address == 0 || address + size < address)
		return nullptr;
	return (const uint8*)(addr_t)address;
}

}	// namespace


void
acpi_init()
{
	for (UINTN i = 0; i < kSystemTable->NumberOfTableEntries; i++) {
		const EFI_CONFIGURATION_TABLE& entry
			= kSystemTable->ConfigurationTable[i];
		if (memcmp(&entry.VendorGuid, &kEfiAcpi20TableGuid,
				sizeof(EFI_GUID)) != 0)
			continue;

		acpi_root_table root;
		if (!acpi_check_rsdp((const uint8*)entry.VendorTable, map_identity,
				&root))
			continue;

		if (root.entry_size == 8)
			sAcpiXsdt = root.table;
		else
			sAcpiRsdt = root.table;
		gKernelArgs.arch_data.acpi_root = (addr_t)entry.VendorTable;
		return;
	}
}


const void*
acpi_find_table(const char* signature)
{
	if (sAcpiRsdt != nullptr) {
		return acpi_find_table_generic(sAcpiRsdt, 4, &sNumEntries, signature,
			map_identity);
	}
	return acpi_find_table_generic(sAcpiXsdt, 8, &sNumEntries, signature,
		map_identity);
}
