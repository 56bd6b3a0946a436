// The firmware memory map as the hand-off uses it: the highest RAM address
// for the physical map, and the kernel's memory ranges made from the final
// map after ExitBootServices.
#ifndef EFI_MEMORY_MAP_H
#define EFI_MEMORY_MAP_H

#include <SupportDefs.h>

#include "protocols/efi_types.h"

// One fetched map. Descriptors are descriptorSize bytes apart, which may be
// more than sizeof(EFI_MEMORY_DESCRIPTOR).
struct efi_memory_map {
	EFI_MEMORY_DESCRIPTOR* descriptors;
	UINTN size;
	UINTN key;
	UINTN descriptorSize;
	UINT32 descriptorVersion;
};

// The number of whole descriptors, or 0 when the descriptor size is too
// small for one.
UINTN memory_map_count(const efi_memory_map& map);
EFI_MEMORY_DESCRIPTOR* memory_map_at(const efi_memory_map& map, UINTN index);

// End of the descriptor's pages, saturated at the top of the address space.
uint64 memory_descriptor_end(const EFI_MEMORY_DESCRIPTOR& descriptor);

// Logs one line per descriptor.
void memory_map_dump(const efi_memory_map& map);

// The end of the highest descriptor that holds RAM; device windows (MMIO,
// port space) and reserved ranges do not count.
uint64 memory_map_highest_ram_address(const efi_memory_map& map);

// Fills physical_memory and physical_allocated of gKernelArgs from the map,
// counts what is left out in ignored_memory_size, gives the descriptors
// of the runtime services (by type or by the runtime attribute) their
// physical address as virtual address, applies the 4 GiB memory
// limit if it was asked for, and sorts the range arrays. A range that does
// not fit is never lost silently: usable memory that does not fit is left
// out and counted as ignored, allocated memory is merged with its
// neighbours so that the kernel keeps it.
void memory_map_to_kernel_ranges(const efi_memory_map& map);

#endif
