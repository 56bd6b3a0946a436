// The kernel space the loader's regions take.
#include "kernel_space.h"

#include <support/status.h>

#include "memory_regions.h"
#include "page_tables.h"


status_t
kernel_space_end(const memory_region* regions, uint64 bumpEnd, uint64* _end,
	const memory_region** _bad)
{
	uint64 end = bumpEnd;
	for (const memory_region* region = regions; region != nullptr;
			region = region->next) {
		uint64 start = region->virtual_address;
		// Not converted yet, or low memory the identity map covers.
		if (start == 0 || start == region->physical_address)
			continue;

		uint64 size = ROUND_UP(region->size, (uint64)kPageSize);
		if (start < kKernelSpaceBase || size < region->size
			|| size > ~start) {
			*_bad = region;
			return STATUS_BAD_ADDRESS;
		}
		end = max_c(end, start + size);
	}
	*_end = end;
	return STATUS_OK;
}
