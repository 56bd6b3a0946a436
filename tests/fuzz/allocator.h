// The fuzz targets' stand-in for the loader's allocators: the loader heap
// (malloc, calloc, realloc, free and the allocation operators built on
// them), kernel-arguments memory and the host platform's page backend all
// take their memory from the host's malloc, so that AddressSanitizer sees
// the bounds of every block the loader uses. Every block remembers the
// input during which it was allocated; what an input leaves behind is
// freed when it ends (the loader itself never frees mounted volumes).
#ifndef FUZZ_ALLOCATOR_H
#define FUZZ_ALLOCATOR_H

#include <stddef.h>

namespace fuzz {

// Refused like a machine without that much memory would refuse it: the
// loader sees null and takes its out-of-memory path.
static const size_t kMaxAllocation = 64 * 1024 * 1024;
static const size_t kMaxLiveBytes = 512 * 1024 * 1024;

void allocator_begin_input();
// Frees every block allocated since allocator_begin_input().
void allocator_end_input();

size_t allocator_live_bytes();

}	// namespace fuzz

#endif
