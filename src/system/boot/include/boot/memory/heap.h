// The loader heap: one block from the platform, split into chunks; large
// requests go to the platform as page regions. malloc, calloc, realloc and
// free themselves are declared in the loader's <stdlib.h>.
// Interface header: shared by loader and host code.
#ifndef BOOT_HEAP_H
#define BOOT_HEAP_H

#include <SupportDefs.h>
#include <boot/stage2.h>

// Requests above this size (after rounding) become platform regions.
static const size_t kLargeAllocationThreshold = 0x3fff;

status_t heap_init(stage2_args* args);
void heap_release(stage2_args* args);
void heap_print_statistics();

// A snapshot of the heap's bookkeeping, for tests and diagnostics.
struct heap_statistics {
	addr_t base;
	addr_t end;
	uint64 max_heap_size;
	uint64 available;
	uint64 max_heap_usage;
	uint32 free_chunk_count;
	uint32 large_allocation_count;
};

void heap_get_statistics(heap_statistics* statistics);

// The size field of the heap chunk behind an allocation (usable size plus
// 8), or 0 for anything that is not a heap chunk.
uint64 heap_chunk_size(const void* allocation);

#endif
