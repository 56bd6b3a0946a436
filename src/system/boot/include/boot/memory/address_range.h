// A range of addresses, and the operations on the unsorted range arrays of
// kernel_args. Each array is passed as its first element, a pointer to its
// entry count and its capacity. Interface header: shared by loader and host
// code.
#ifndef BOOT_ADDRESS_RANGE_H
#define BOOT_ADDRESS_RANGE_H

#include <SupportDefs.h>

// The kernel_args record aligns 64-bit values to 4 bytes only, and these
// ranges sit at such offsets in it.
#pragma pack(push, 4)

struct address_range {
	uint64 start;
	uint64 size;
};

#pragma pack(pop)

static_assert(sizeof(address_range) == 16, "address_range layout");
static_assert(alignof(address_range) == 4, "address_range alignment");

// Adds [start, start + size), widened to whole pages, merging it with the
// ranges it overlaps or touches. STATUS_ENTRY_NOT_FOUND when a separate
// range does not fit any more.
status_t insert_address_range(address_range* ranges, uint32* _count,
	uint32 capacity, uint64 start, uint64 size);

// Takes [start, start + size), widened to whole pages, out of the ranges.
status_t remove_address_range(address_range* ranges, uint32* _count,
	uint32 capacity, uint64 start, uint64 size);

// Sorts by start address, ascending.
void sort_address_ranges(address_range* ranges, uint32 count);

// The lowest address at or above base where size bytes overlap no range.
bool get_free_address_range(const address_range* ranges, uint32 count,
	uint64 base, uint64 size, uint64* _result);

// Whether the union of the ranges covers [base, base + size).
bool is_address_range_covered(const address_range* ranges, uint32 count,
	uint64 base, uint64 size);

uint64 total_address_ranges_size(const address_range* ranges, uint32 count);

#endif
