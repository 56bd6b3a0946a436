/*
 * Brings the loader up once and puts it back into that state after each input. The first
 * begin_input() records which descriptors are in use, the head of the region list and a copy of
 * the kernel arguments; end_input() removes or restores whatever differs from these records. The
 * two calls must come in pairs, because the allocator tracks blocks between them.
 */
#include "loader_harness.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <boot/message/KMessage.h>
#include <boot/memory/heap.h>
#include <boot/kernel_args.h>
#include <boot/partitions/partitions.h>
#include <boot/platform.h>
#include <boot/stage2.h>
#include <boot/vfs/vfs.h>
#include <host_devices.h>
#include <host_platform.h>
#include <host_vfs.h>
#include <memory_regions.h>

#include "allocator.h"

namespace {

stage2_args sArgs;
bool sStarted;
bool sBaselineDescriptors[kMaxDescriptors];
memory_region* sBaselineRegions;
kernel_args sBaselineKernelArgs;


void
start_loader()
{
	sStarted = true;
	host_platform_init_console();
	// QUELT_FUZZ_LOG=1 shows the loader's log while a crash is chased.
	host_platform_set_log_echo(getenv("QUELT_FUZZ_LOG") != nullptr);
	if (heap_init(&sArgs) != STATUS_OK)
		fuzz::fail("the loader heap could not be set up\n");

	for (int fd = 0; fd < kMaxDescriptors; fd++)
		sBaselineDescriptors[fd] = get_node_from(fd) != nullptr;
	sBaselineRegions = allocated_regions;
	memcpy(&sBaselineKernelArgs, &gKernelArgs, sizeof(kernel_args));
}


// dup() shares one slot, so a slot is closed as often as it was shared.
void
close_descriptors()
{
	for (int fd = 0; fd < kMaxDescriptors; fd++) {
		if (sBaselineDescriptors[fd])
			continue;
		// The bound keeps a slot that never empties from hanging the process.
		for (int i = 0; i < 1 << 20 && get_node_from(fd) != nullptr; i++)
			quelt_close(fd);
	}
}


void
free_regions()
{
	// Regions are taken from the head until the recorded one is reached, which relies on new
	// regions being put in front of it and on each free unlinking its entry.
	while (allocated_regions != nullptr
		&& allocated_regions != sBaselineRegions) {
		platform_free_region(
			(void*)(addr_t)allocated_regions->physical_address,
			allocated_regions->size);
	}
}

}	// namespace


namespace fuzz {

stage2_args*
loader_args()
{
	return &sArgs;
}


void
begin_input()
{
	if (!sStarted)
		start_loader();
	allocator_begin_input();
	host_platform_clear_output();
}


void
end_input()
{
	// Descriptors, regions and lists go first, while the blocks behind them still exist; the
	// allocator frees what remains last.
	close_descriptors();
	free_regions();
	while (gPartitions.RemoveHead() != nullptr)
		;
	while (gBootDevices.RemoveHead() != nullptr)
		;
	gRoot = nullptr;
	host_devices_clear();
	gBootVolume.Unset();
	memcpy(&gKernelArgs, &sBaselineKernelArgs, sizeof(kernel_args));
	allocator_end_input();
}


void
fail(const char* format, ...)
{
	va_list args;
	va_start(args, format);
	fprintf(stderr, "fuzz: ");
	vfprintf(stderr, format, args);
	va_end(args);
	fflush(stderr);
	abort();
}

}	// namespace fuzz
