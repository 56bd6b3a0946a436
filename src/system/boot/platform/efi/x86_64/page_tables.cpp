// Building the kernel's page tables into tables the caller supplies.
#include "page_tables.h"

#include <support/status.h>

namespace {

// Builds a four-level table tree in two steps: the physical map first, then the kernel space. Both
// hang their tables off the caller's PML4 and draw each new table from the source, whose cleared
// pages let unfilled entries count as not present. Sizes are checked before the first write, so
// the loops need no bounds checks. A failure midway leaves the PML4 partly filled and frees
// nothing.
const uint64 k4GB = 1ULL << 32;
const uint64 k1GB = 1ULL << 30;
const uint64 k2MB = 1ULL << 21;

const uint32 kIdentityIndex = 0;
// Bits 39 to 47 of the base give 510 here and 511 for the kernel space, so the two never share a
// PML4 entry.
const uint32 kPhysicalMapIndex = (kPhysicalMapBase >> 39) & 511;
const uint32 kKernelPdptIndex = (kKernelSpaceBase >> 39) & 511;
const uint32 kKernelDirectoryIndex = (kKernelSpaceBase >> 30) & 511;


status_t
new_table(const page_table_source& source, uint64* _physical, uint64** _table)
{
	if (source.allocate_table(source.cookie, _physical, _table) != STATUS_OK)
		return STATUS_NO_MEMORY;
	return STATUS_OK;
}


status_t
map_physical_memory(uint64* pml4, uint64 physicalMapSize,
	const page_table_source& source)
{
	uint64 pdptPhysical;
	uint64* pdpt;
	if (new_table(source, &pdptPhysical, &pdpt) != STATUS_OK)
		return STATUS_NO_MEMORY;
	// Both slots point to one PDPT, so the second mapping costs no further tables and the two
	// views cannot differ.
	pml4[kIdentityIndex] = pdptPhysical | kPageTableFlags;
	pml4[kPhysicalMapIndex] = pdptPhysical | kPageTableFlags;

	for (uint64 gigabyte = 0; gigabyte < physicalMapSize / k1GB; gigabyte++) {
		uint64 directoryPhysical;
		uint64* directory;
		if (new_table(source, &directoryPhysical, &directory) != STATUS_OK)
			return STATUS_NO_MEMORY;
		pdpt[gigabyte] = directoryPhysical | kPageTableFlags;
		// Entry k of directory g maps g GiB + k * 2 MiB; directory 1, entry 3 maps 0x40600000.
		for (uint32 k = 0; k < kPageTableEntries; k++)
			directory[k] = (gigabyte * k1GB + k * k2MB) | kLargePageFlags;
	}
	return STATUS_OK;
}


status_t
map_kernel_space(uint64* pml4, uint64 kernelSpaceSize,
	const page_table_source& source)
{
	uint64 pdptPhysical;
	uint64* pdpt;
	uint64 directoryPhysical;
	uint64* directory;
	if (new_table(source, &pdptPhysical, &pdpt) != STATUS_OK
		|| new_table(source, &directoryPhysical, &directory) != STATUS_OK)
		return STATUS_NO_MEMORY;
	pml4[kKernelPdptIndex] = pdptPhysical | kPageTableFlags;
	pdpt[kKernelDirectoryIndex] = directoryPhysical | kPageTableFlags;

	uint64* table = nullptr;
	uint64 pages = kernelSpaceSize / kPageSize;
	for (uint64 page = 0; page < pages; page++) {
		uint32 index = page % kPageTableEntries;
		// A page table covers 512 pages, or 2 MiB, so page 512 opens the second one in directory
		// slot 1.
		if (index == 0) {
			uint64 tablePhysical;
			if (new_table(source, &tablePhysical, &table) != STATUS_OK)
				return STATUS_NO_MEMORY;
			directory[page / kPageTableEntries]
				= tablePhysical | kPageTableFlags;
		}

		// A page without backing keeps its zero entry, so touching it faults.
		uint64 physical;
		if (source.kernel_page(source.cookie,
				kKernelSpaceBase + page * kPageSize, &physical))
			table[index] = (physical & kPageEntryAddressMask)
				| kKernelPageFlags;
	}
	return STATUS_OK;
}

}	// namespace


status_t
physical_map_size(uint64 highestAddress, uint64* _size)
{
	// The limit is itself a whole number of GiB, so rounding up afterwards cannot exceed it. One
	// byte over 5 GiB gives 6 GiB.
	if (highestAddress > kPhysicalMapLimit)
		return STATUS_BAD_VALUE;
	*_size = highestAddress < k4GB ? k4GB : ROUND_UP(highestAddress, k1GB);
	return STATUS_OK;
}


status_t
build_page_tables(uint64* pml4, uint64 physicalMapSize,
	uint64 kernelSpaceSize, const page_table_source& source)
{
	// These limits keep the PDPT and directory indexes below 512.
	if (physicalMapSize == 0 || physicalMapSize % k1GB != 0
		|| physicalMapSize > kPhysicalMapLimit
		|| kernelSpaceSize > kKernelSpaceLimit)
		return STATUS_BAD_VALUE;

	status_t status = map_physical_memory(pml4, physicalMapSize, source);
	if (status != STATUS_OK)
		return status;
	return map_kernel_space(pml4, kernelSpaceSize, source);
}
