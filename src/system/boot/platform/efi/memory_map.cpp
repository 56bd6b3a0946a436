// Reading the firmware memory map for the hand-off.
#include "memory_map.h"

#include <boot/kernel_args.h>
#include <stdio.h>
#include <support/status.h>

namespace {

// The kernel's memory ranges cover [1 MiB, 512 GiB).
const uint64 kUsableStart = 0x100000;
const uint64 kUsableEnd = 1ULL << 39;


bool
is_usable_type(UINT32 type)
{
	switch (type) {
		case EfiLoaderCode:
		case EfiLoaderData:
		case EfiBootServicesCode:
		case EfiBootServicesData:
		case EfiConventionalMemory:
			return true;
		default:
			return false;
	}
}


// Memory the kernel may not use: reserved, runtime, and everything from
// unusable memory on (ACPI, device windows, ...).
bool
is_unavailable_type(UINT32 type)
{
	return type == EfiReservedMemoryType || type == EfiRuntimeServicesCode
		|| type == EfiRuntimeServicesData || type >= EfiUnusableMemory;
}


bool
is_ram_type(UINT32 type)
{
	switch (type) {
		case EfiLoaderCode:
		case EfiLoaderData:
		case EfiBootServicesCode:
		case EfiBootServicesData:
		case EfiRuntimeServicesCode:
		case EfiRuntimeServicesData:
		case EfiConventionalMemory:
		case EfiUnusableMemory:
		case EfiACPIReclaimMemory:
		case EfiACPIMemoryNVS:
		case EfiPersistentMemory:
			return true;
		default:
			return false;
	}
}


uint64
range_end(const address_range& range)
{
	return range.start + range.size;
}


void
ignore_memory(uint64 start, uint64 size)
{
	dprintf("ignoring physical memory %#lx - %#lx: no free memory range "
		"left\n", (unsigned long)start, (unsigned long)(start + size));
	gKernelArgs.ignored_memory_size += size;
}


// Usable memory that does not fit into physical_memory any more: the
// smallest range gives way, and what is left out is counted as ignored.
void
add_usable_memory(uint64 start, uint64 size)
{
	if (insert_physical_memory_range(start, size) == STATUS_OK)
		return;

	address_range* ranges = gKernelArgs.physical_memory;
	uint32& count = gKernelArgs.physical_memory_count;
	uint32 smallest = 0;
	for (uint32 i = 1; i < count; i++) {
		if (ranges[i].size < ranges[smallest].size)
			smallest = i;
	}
	if (count == 0 || ranges[smallest].size >= size) {
		ignore_memory(start, size);
		return;
	}

	ignore_memory(ranges[smallest].start, ranges[smallest].size);
	for (uint32 i = smallest; i + 1 < count; i++)
		ranges[i] = ranges[i + 1];
	count--;
	if (insert_physical_memory_range(start, size) != STATUS_OK)
		ignore_memory(start, size);
}


// Allocated memory that does not fit into physical_allocated any more: the
// two closest ranges (the new one included) become one range spanning the
// gap between them. The kernel then keeps a little free memory as in use,
// which is harmless; losing an allocated range would let it overwrite the
// loader's data.
void
add_allocated_memory(uint64 start, uint64 size)
{
	if (insert_physical_allocated_range(start, size) == STATUS_OK)
		return;

	address_range* ranges = gKernelArgs.physical_allocated;
	uint32& count = gKernelArgs.physical_allocated_count;
	address_range all[kMaxPhysicalAllocatedRanges + 1];
	for (uint32 i = 0; i < count; i++)
		all[i] = ranges[i];
	// Whole pages, like every inserted range.
	uint64 first = ROUND_DOWN(start, kPageSize);
	all[count].start = first;
	all[count].size = ROUND_UP(start + size, kPageSize) - first;
	uint32 total = count + 1;
	sort_address_ranges(all, total);

	uint32 closest = 0;
	for (uint32 i = 1; i + 1 < total; i++) {
		if (all[i + 1].start - range_end(all[i])
				< all[closest + 1].start - range_end(all[closest]))
			closest = i;
	}
	dprintf("physical allocated ranges full: %#lx - %#lx counted as "
		"allocated\n", (unsigned long)range_end(all[closest]),
		(unsigned long)all[closest + 1].start);
	all[closest].size = range_end(all[closest + 1]) - all[closest].start;
	for (uint32 i = closest + 1; i + 1 < total; i++)
		all[i] = all[i + 1];

	for (uint32 i = 0; i < count; i++)
		ranges[i] = all[i];
}


void
add_usable_descriptor(const EFI_MEMORY_DESCRIPTOR& descriptor)
{
	uint64 start = descriptor.PhysicalStart;
	uint64 end = memory_descriptor_end(descriptor);
	uint64 clippedStart = max_c(start, kUsableStart);
	uint64 clippedEnd = min_c(end, kUsableEnd);
	if (clippedStart >= clippedEnd) {
		gKernelArgs.ignored_memory_size += end - start;
		return;
	}

	gKernelArgs.ignored_memory_size += (clippedStart - start)
		+ (end - clippedEnd);
	add_usable_memory(clippedStart, clippedEnd - clippedStart);
	if (descriptor.Type == EfiLoaderData)
		add_allocated_memory(clippedStart, clippedEnd - clippedStart);
}

}	// namespace


UINTN
memory_map_count(const efi_memory_map& map)
{
	if (map.descriptors == nullptr
		|| map.descriptorSize < sizeof(EFI_MEMORY_DESCRIPTOR))
		return 0;
	return map.size / map.descriptorSize;
}


EFI_MEMORY_DESCRIPTOR*
memory_map_at(const efi_memory_map& map, UINTN index)
{
	return (EFI_MEMORY_DESCRIPTOR*)((uint8*)map.descriptors
		+ index * map.descriptorSize);
}


uint64
memory_descriptor_end(const EFI_MEMORY_DESCRIPTOR& descriptor)
{
	uint64 room = ~(uint64)0 - descriptor.PhysicalStart;
	if (descriptor.NumberOfPages > room / kEfiPageSize)
		return ~(uint64)0;
	return descriptor.PhysicalStart + descriptor.NumberOfPages * kEfiPageSize;
}


void
memory_map_dump(const efi_memory_map& map)
{
	dprintf("System provided memory map:\n");
	for (UINTN i = 0; i < memory_map_count(map); i++) {
		const EFI_MEMORY_DESCRIPTOR& descriptor = *memory_map_at(map, i);
		dprintf("  %#lx-%#lx  %#lx %#x %#lx\n",
			(unsigned long)descriptor.PhysicalStart,
			(unsigned long)memory_descriptor_end(descriptor),
			(unsigned long)descriptor.VirtualStart, descriptor.Type,
			(unsigned long)descriptor.Attribute);
	}
}


uint64
memory_map_highest_ram_address(const efi_memory_map& map)
{
	uint64 highest = 0;
	for (UINTN i = 0; i < memory_map_count(map); i++) {
		const EFI_MEMORY_DESCRIPTOR& descriptor = *memory_map_at(map, i);
		if (is_ram_type(descriptor.Type))
			highest = max_c(highest, memory_descriptor_end(descriptor));
	}
	return highest;
}


void
memory_map_to_kernel_ranges(const efi_memory_map& map)
{
	gKernelArgs.physical_memory_count = 0;
	UINTN count = memory_map_count(map);

	for (UINTN i = 0; i < count; i++) {
		EFI_MEMORY_DESCRIPTOR& descriptor = *memory_map_at(map, i);
		if (is_usable_type(descriptor.Type))
			add_usable_descriptor(descriptor);
		// Every range the runtime services use keeps its address, device
		// ranges such as the variable store's flash included: a virtual
		// address left at 0 would point the firmware's own pointers there.
		if (descriptor.Type == EfiRuntimeServicesCode
			|| descriptor.Type == EfiRuntimeServicesData
			|| (descriptor.Attribute & kEfiMemoryRuntime) != 0)
			descriptor.VirtualStart = descriptor.PhysicalStart;
	}

	uint64 before = total_physical_memory();
	for (UINTN i = 0; i < count; i++) {
		const EFI_MEMORY_DESCRIPTOR& descriptor = *memory_map_at(map, i);
		if (!is_unavailable_type(descriptor.Type))
			continue;
		// Nothing at or above kUsableEnd is in the array. When the array is
		// full, the upper part of a split range is lost; the difference of
		// the totals below counts it as ignored.
		uint64 start = descriptor.PhysicalStart;
		uint64 end = min_c(memory_descriptor_end(descriptor), kUsableEnd);
		if (start < end)
			remove_physical_memory_range(start, end - start);
	}
	gKernelArgs.ignored_memory_size += before - total_physical_memory();

	// The boot settings ask for the limit before these ranges exist.
	if (physical_memory_limited_to_4gb())
		ignore_physical_memory_ranges_beyond_4gb();

	sort_address_ranges(gKernelArgs.physical_memory,
		gKernelArgs.physical_memory_count);
	sort_address_ranges(gKernelArgs.physical_allocated,
		gKernelArgs.physical_allocated_count);
	sort_address_ranges(gKernelArgs.virtual_allocated,
		gKernelArgs.virtual_allocated_count);
}
