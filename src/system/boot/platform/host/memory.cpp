// Host memory: the heap block and page regions come from the host's
// anonymous mappings; kernel addresses are assigned by the shared region
// bookkeeping, exactly as on the firmware.
#include <boot/platform.h>
#include <support/status.h>

#include "memory_regions.h"
#include "os/host_os.h"

// Host mappings lie far above any physical limit a real machine has.
extern const uint64 kPlatformPhysicalLimit = ~(uint64)0;

static const size_t kHeapSize = 32 * 1024 * 1024;
static void* sHeapBase;


status_t
platform_backend_allocate_pages(uint64* _physical, size_t pages,
	bool exactAddress)
{
	// The host cannot honour fixed physical addresses; the loader never
	// asks for one.
	if (exactAddress)
		return STATUS_NO_MEMORY;
	void* address = host_os_allocate(pages * kPageSize);
	if (address == nullptr)
		return STATUS_NO_MEMORY;
	*_physical = (uint64)(addr_t)address;
	return STATUS_OK;
}


status_t
platform_backend_free_pages(uint64 physical, size_t pages)
{
	host_os_free((void*)(addr_t)physical, pages * kPageSize);
	return STATUS_OK;
}


status_t
platform_init_heap(stage2_args* args, void** _base, void** _top)
{
	(void)args;
	sHeapBase = host_os_allocate(kHeapSize);
	if (sHeapBase == nullptr)
		return STATUS_NO_MEMORY;
	*_base = sHeapBase;
	*_top = (uint8*)sHeapBase + kHeapSize;
	return STATUS_OK;
}


void
platform_release_heap(stage2_args* args, void* base)
{
	(void)args;
	if (base != sHeapBase)
		panic("Attempt to release heap with wrong base address!");
	host_os_free(sHeapBase, kHeapSize);
	sHeapBase = nullptr;
}
