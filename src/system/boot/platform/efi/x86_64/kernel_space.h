// Where the kernel sees the loader's regions, checked against what the
// page tables map: the kernel space from kKernelSpaceBase, and physical
// memory at its own address.
#ifndef EFI_X86_64_KERNEL_SPACE_H
#define EFI_X86_64_KERNEL_SPACE_H

#include <SupportDefs.h>

struct memory_region;

// The end of the kernel space in use: bumpEnd, or the end of a region
// placed above it at a wanted address. STATUS_BAD_ADDRESS, with *_bad set,
// for a region the page tables would not map: one seen outside the kernel
// space at another address than its physical one, or one that wraps.
status_t kernel_space_end(const memory_region* regions, uint64 bumpEnd,
	uint64* _end, const memory_region** _bad);

#endif
