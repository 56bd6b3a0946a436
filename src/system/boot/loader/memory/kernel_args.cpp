// gKernelArgs, the address-range arrays in it, and kernel-args memory.
#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <support/status.h>

#include <stdio.h>
#include <string.h>

// 8-aligned so that the fields at 8-aligned offsets are naturally aligned.
alignas(8) kernel_args gKernelArgs;

static const uint64 kRangeAlignment = 4096;
static const uint64 k4GB = 0x100000000ULL;

static const size_t kChunkSize = 65536;
// Requests up to this size open a new chunk when the current one is full;
// larger ones get a region of their own.
static const size_t kMaxChunkRequest = 32768;

static uint8* sFirstFree;
static size_t sFree = kChunkSize;
static void* sLast;


static inline uint64
range_end(const address_range& range)
{
	return range.start + range.size;
}


// Rounds up to a multiple of the range alignment; false when that wraps.
static bool
round_up_to_page(uint64 value, uint64* _result)
{
	if (value > ~(uint64)0 - (kRangeAlignment - 1))
		return false;
	*_result = ROUND_UP(value, kRangeAlignment);
	return true;
}


// Removes entry `index`, keeping the order of the rest.
static void
remove_range_at(address_range* ranges, uint32* _count, uint32 index)
{
	uint32 count = *_count;
	for (uint32 i = index; i + 1 < count; i++)
		ranges[i] = ranges[i + 1];
	*_count = count - 1;
}


// Absorbs into ranges[index] every other range that overlaps or touches it.
static void
merge_into_range(address_range* ranges, uint32* _count, uint32 index)
{
	for (uint32 j = 0; j < *_count;) {
		if (j == index) {
			j++;
			continue;
		}

		address_range& grown = ranges[index];
		uint64 grownEnd = range_end(grown);
		uint64 start = ranges[j].start;
		uint64 end = range_end(ranges[j]);

		bool endsInside = end >= grown.start && end <= grownEnd;
		bool reachesBeyond = start <= grownEnd && end > grownEnd;
		if (!endsInside && !reachesBeyond) {
			j++;
			continue;
		}

		uint64 newStart = start < grown.start ? start : grown.start;
		uint64 newEnd = reachesBeyond ? end : grownEnd;
		grown.start = newStart;
		grown.size = newEnd - newStart;

		remove_range_at(ranges, _count, j);
		if (j < index)
			index--;
		// the entry that moved into place j is examined next
	}
}


status_t
insert_address_range(address_range* ranges, uint32* _count, uint32 capacity,
	uint64 start, uint64 size)
{
	// The end is rounded up from the unaligned start, so that lowering the
	// start never loses the tail of the range.
	if (start + size < start)
		return STATUS_BAD_VALUE;
	uint64 end;
	if (!round_up_to_page(start + size, &end))
		return STATUS_BAD_VALUE;
	start = ROUND_DOWN(start, kRangeAlignment);
	size = end - start;

	uint32 count = *_count;
	for (uint32 i = 0; i < count; i++) {
		address_range& range = ranges[i];
		uint64 rangeEnd = range_end(range);
		if (range.start > end || rangeEnd < start)
			continue;

		if (start < range.start) {
			range.start = start;
			range.size = rangeEnd - start;
		} else if (end <= rangeEnd)
			return STATUS_OK;

		if (end > rangeEnd)
			range.size = end - range.start;

		merge_into_range(ranges, _count, i);
		return STATUS_OK;
	}

	if (count >= capacity)
		return STATUS_ENTRY_NOT_FOUND;

	ranges[count].start = start;
	ranges[count].size = size;
	*_count = count + 1;
	return STATUS_OK;
}


status_t
remove_address_range(address_range* ranges, uint32* _count, uint32 capacity,
	uint64 start, uint64 size)
{
	if (start + size < start)
		return STATUS_BAD_VALUE;
	uint64 end;
	if (!round_up_to_page(start + size, &end))
		return STATUS_BAD_VALUE;
	start = ROUND_DOWN(start, kRangeAlignment);

	for (uint32 i = 0; i < *_count;) {
		address_range& range = ranges[i];
		uint64 rangeStart = range.start;
		uint64 rangeEnd = range_end(range);

		if (rangeStart >= start && rangeStart < end) {
			if (rangeEnd > end) {
				range.start = end;
				range.size = rangeEnd - end;
			} else {
				remove_range_at(ranges, _count, i);
				continue;
			}
		} else if (rangeStart < start && rangeEnd > end) {
			// The removed area lies strictly inside: split.
			range.size = start - rangeStart;
			return insert_address_range(ranges, _count, capacity, end,
				rangeEnd - end);
		} else if (rangeStart < start && rangeEnd > start)
			range.size = start - rangeStart;

		i++;
	}
	return STATUS_OK;
}


void
sort_address_ranges(address_range* ranges, uint32 count)
{
	if (count < 2)
		return;

	bool swapped;
	do {
		swapped = false;
		for (uint32 i = 1; i < count; i++) {
			if (ranges[i].start < ranges[i - 1].start) {
				address_range swap = ranges[i];
				ranges[i] = ranges[i - 1];
				ranges[i - 1] = swap;
				swapped = true;
			}
		}
	} while (swapped);
}


bool
get_free_address_range(const address_range* ranges, uint32 count,
	uint64 base, uint64 size, uint64* _result)
{
	if (size == 0) {
		*_result = base;
		return true;
	}
	uint64 last = base + size - 1;
	if (last < base)
		return false;

	for (uint32 i = 0; i < count;) {
		const address_range& range = ranges[i];
		bool intersects = range.size != 0 && range.start <= last
			&& range.start + (range.size - 1) >= base;
		if (!intersects) {
			i++;
			continue;
		}

		// Move past this range and start over.
		uint64 rangeEnd = range_end(range);
		if (rangeEnd < range.start)
			return false;
		base = rangeEnd;
		last = base + size - 1;
		if (last < base)
			return false;
		i = 0;
	}

	*_result = base;
	return true;
}


bool
is_address_range_covered(const address_range* ranges, uint32 count,
	uint64 base, uint64 size)
{
	for (uint32 i = 0; i < count;) {
		const address_range& range = ranges[i];
		if (base < range.start || base - range.start >= range.size) {
			i++;
			continue;
		}

		uint64 covered = range.size - (base - range.start);
		if (covered >= size)
			return true;
		// Cut the covered front off and start over.
		base += covered;
		size -= covered;
		i = 0;
	}
	return false;
}


uint64
total_address_ranges_size(const address_range* ranges, uint32 count)
{
	uint64 total = 0;
	for (uint32 i = 0; i < count; i++)
		total += ranges[i].size;
	return total;
}


status_t
insert_physical_memory_range(uint64 start, uint64 size)
{
	return insert_address_range(gKernelArgs.physical_memory,
		&gKernelArgs.physical_memory_count, kMaxPhysicalMemoryRanges, start,
		size);
}


status_t
remove_physical_memory_range(uint64 start, uint64 size)
{
	return remove_address_range(gKernelArgs.physical_memory,
		&gKernelArgs.physical_memory_count, kMaxPhysicalMemoryRanges, start,
		size);
}


status_t
insert_physical_allocated_range(uint64 start, uint64 size)
{
	return insert_address_range(gKernelArgs.physical_allocated,
		&gKernelArgs.physical_allocated_count, kMaxPhysicalAllocatedRanges,
		start, size);
}


status_t
insert_virtual_allocated_range(uint64 start, uint64 size)
{
	return insert_address_range(gKernelArgs.virtual_allocated,
		&gKernelArgs.virtual_allocated_count, kMaxVirtualAllocatedRanges,
		start, size);
}


uint64
total_physical_memory()
{
	return total_address_ranges_size(gKernelArgs.physical_memory,
		gKernelArgs.physical_memory_count);
}


// Set once the limit was asked for: the platform may fill the ranges only
// afterwards and then applies it again.
static bool sLimitedTo4GB;


void
ignore_physical_memory_ranges_beyond_4gb()
{
	sLimitedTo4GB = true;
	address_range* ranges = gKernelArgs.physical_memory;
	sort_address_ranges(ranges, gKernelArgs.physical_memory_count);

	while (gKernelArgs.physical_memory_count > 0) {
		address_range& range = ranges[gKernelArgs.physical_memory_count - 1];
		uint64 end = range_end(range);

		if (range.start >= k4GB) {
			dprintf("ignore_physical_memory_ranges_beyond_4gb(): ignoring "
				"range: %#lx - %#lx\n", (unsigned long)range.start,
				(unsigned long)end);
			gKernelArgs.ignored_memory_size += range.size;
			gKernelArgs.physical_memory_count--;
			continue;
		}

		if (end > k4GB) {
			dprintf("ignore_physical_memory_ranges_beyond_4gb(): ignoring "
				"range: %#lx - %#lx\n", (unsigned long)k4GB,
				(unsigned long)end);
			gKernelArgs.ignored_memory_size += end - k4GB;
			range.size = k4GB - range.start;
		}
		break;
	}
}


bool
physical_memory_limited_to_4gb()
{
	return sLimitedTo4GB;
}


// Records a kernel-args chunk or region for the kernel; the kernel must
// not lose track of any of them.
static status_t
add_kernel_args_range(void* address, uint64 size)
{
	uint64 kernelAddress;
	status_t status = platform_bootloader_address_to_kernel_address(address,
		&kernelAddress);
	if (status != STATUS_OK)
		return status;

	if (insert_address_range(gKernelArgs.kernel_args_ranges,
			&gKernelArgs.kernel_args_range_count, kMaxKernelArgsRanges,
			kernelAddress, size) != STATUS_OK)
		panic("kernel_args max range too low!\n");
	return STATUS_OK;
}


static inline void*
align_up(void* address, uint8 alignment)
{
	return (void*)ROUND_UP((addr_t)address, alignment);
}


void*
kernel_args_malloc(size_t size, uint8 alignment)
{
	if (alignment == 0)
		alignment = 1;
	// The padding for the alignment must not wrap the size around.
	if (size > ~(size_t)0 - (alignment - 1))
		return nullptr;
	size_t needed = size + alignment - 1;

	if (sFirstFree != nullptr && needed <= sFree) {
		void* address = align_up(sFirstFree, alignment);
		sFirstFree += needed;
		sFree -= needed;
		sLast = address;
		return address;
	}

	if (needed <= kMaxChunkRequest
		|| (sFirstFree == nullptr && needed <= sFree)) {
		// Open a new chunk; the rest of the current one is abandoned.
		void* chunk = nullptr;
		if (platform_allocate_region(&chunk, kChunkSize, kRegionData, false)
				!= STATUS_OK)
			return nullptr;
		if (add_kernel_args_range(chunk, kChunkSize) != STATUS_OK) {
			platform_free_region(chunk, kChunkSize);
			return nullptr;
		}

		sLast = chunk;
		sFirstFree = (uint8*)chunk + needed;
		sFree = kChunkSize - needed;
		return align_up(chunk, alignment);
	}

	// A large request gets a region of its own; the chunk stays current.
	void* region = nullptr;
	if (platform_allocate_region(&region, needed, kRegionData, false)
			!= STATUS_OK)
		return nullptr;
	if (add_kernel_args_range(region, size) != STATUS_OK) {
		platform_free_region(region, needed);
		return nullptr;
	}
	return align_up(region, alignment);
}


char*
kernel_args_strdup(const char* text)
{
	if (text == nullptr || text[0] == '\0')
		return nullptr;

	size_t length = strlen(text) + 1;
	char* copy = (char*)kernel_args_malloc(length, 1);
	if (copy == nullptr)
		return nullptr;
	memcpy(copy, text, length);
	return copy;
}


void
kernel_args_free(void* address)
{
	if (address == nullptr || address != sLast)
		return;

	sFree += sFirstFree - (uint8*)address;
	sFirstFree = (uint8*)address;
	sLast = nullptr;
}
