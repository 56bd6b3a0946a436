/* The memory ranges: usable memory, what the loader allocated for the
   kernel, and the kernel's virtual range. */
#include "checks.h"

#include "expectations.h"
#include "kernel_args_layout.h"
#include "paging.h"
#include "report.h"

/* Equals the length of the physical_memory and physical_allocated arrays in the record. */
#define MAX_RANGES 32
#define MiB (1ul << 20)
/* What the firmware keeps for itself below the top of a small machine. */
#define FIRMWARE_SHARE (64 * MiB)

/* Accepts a list whose ranges are non-empty, page-aligned, in ascending order and free of overlap.
   An empty list passes, so callers that need an entry must test the count. */
static int
check_range_list(const char* name, const struct ka_range* ranges,
	uint32_t count, uint32_t capacity)
{
	/* This comes before the loop so that a bad count cannot lead to reads past the array. */
	if (count > capacity)
		return check_fail("%s: count %u", name, count);
	for (uint32_t i = 0; i < count; i++) {
		const struct ka_range* range = &ranges[i];
		/* The last condition catches a range whose end wraps around; one that ends exactly at 2^64
		   has an end of 0 and fails as well. */
		if (range->size == 0 || (range->start & (PAGE_SIZE - 1)) != 0
			|| (range->size & (PAGE_SIZE - 1)) != 0
			|| range->start + range->size < range->start)
			return check_fail("%s[%u] %#lx size %#lx", name, i, range->start,
				range->size);
		/* Touching ranges are allowed: after 0x1000 size 0x1000, a start of 0x2000 passes and
		   0x1800 fails. Comparing neighbours is enough to prove order for the whole list. */
		if (i > 0 && ranges[i - 1].start + ranges[i - 1].size > range->start)
			return check_fail("%s[%u] %#lx is unsorted or overlaps", name, i,
				range->start);
	}
	return 1;
}

static int
is_covered(const struct ka_range* ranges, uint32_t count, uint64_t address)
{
	for (uint32_t i = 0; i < count; i++) {
		/* Subtracting the start avoids computing an end that could overflow; the first condition
		   keeps the subtraction from going below zero. */
		if (address >= ranges[i].start
			&& address - ranges[i].start < ranges[i].size)
			return 1;
	}
	return 0;
}

int
check_physical_memory(const struct kernel_args* args,
	const struct expectations* expected)
{
	uint32_t count = args->physical_memory_count;
	/* A count of zero must stop here, because count - 1 is used as an index below. */
	if (count == 0)
		return check_fail("no physical memory");
	if (!check_range_list("physical_memory", args->physical_memory, count,
			MAX_RANGES))
		return 0;
	uint64_t total = 0;
	for (uint32_t i = 0; i < count; i++)
		total += args->physical_memory[i].size;
	/* The list was just shown to be sorted without overlap, so its last range has the highest end. */
	const struct ka_range* last = &args->physical_memory[count - 1];
	uint64_t end = last->start + last->size;
	for (uint32_t i = 0; i < count; i++) {
		report_value("physical_memory", "%#lx %#lx",
			args->physical_memory[i].start, args->physical_memory[i].size);
	}
	report_value("memory_total", "%lu", total);
	report_value("memory_end", "%#lx", end);
	report_value("ignored_memory", "%lu", args->ignored_memory_size);

	/* The total may fall short of the machine's memory by at most 64 MiB and may not exceed it.
	   For a 512 MiB machine, 448 to 512 MiB are accepted. */
	if (expected->memory.present && (total > expected->memory
			.value || total + FIRMWARE_SHARE < expected->memory.value))
		return check_fail("%lu bytes of memory on a machine with %lu", total,
			expected->memory.value);
	if (expected->memory_end.present && end != expected->memory_end.value)
		return check_fail("memory ends at %#lx, expected %#lx", end,
			expected->memory_end.value);
	if (expected->max_memory_end.present
		&& end > expected->max_memory_end.value)
		return check_fail("memory ends at %#lx, above %#lx", end,
			expected->max_memory_end.value);
	return 1;
}

/* Every page of [start, start + size) in kernel space has its physical
   page in physical_allocated. */
static int
is_backed(const struct kernel_args* args, uint64_t start, uint64_t size)
{
	/* Rounding down includes the page that holds an unaligned start: start 0x1800 with size 0x1000
	   visits pages 0x1000 and 0x2000. */
	for (uint64_t page = start & ~(PAGE_SIZE - 1); page < start + size;
			page += PAGE_SIZE) {
		/* Each page is translated separately, since neighbouring virtual pages need not be
		   neighbours in physical memory. */
		uint64_t physical = translate(page);
		if (physical == NO_TRANSLATION || !is_covered(args->physical_allocated,
				args->physical_allocated_count, physical))
			return 0;
	}
	return 1;
}

int
check_physical_allocated(const struct kernel_args* args,
	const struct expectations* expected)
{
	(void)expected;
	/* The list has to be valid first, as is_backed searches it using the same count. */
	if (!check_range_list("physical_allocated", args->physical_allocated,
			args->physical_allocated_count, MAX_RANGES))
		return 0;
	const struct ka_image* kernel = args->kernel_image;
	if (!is_backed(args, kernel->text_region.start, kernel->text_region.size)
		|| !is_backed(args, kernel->data_region.start,
			kernel->data_region.size))
		return check_fail("the kernel image is not in physical_allocated");
	/* 20 is the length of kernel_args_ranges; a larger count would make the loop below read beyond
	   it. */
	if (args->kernel_args_range_count == 0 || args->kernel_args_range_count
			> 20)
		return check_fail("kernel_args_range_count %u",
			args->kernel_args_range_count);
	for (uint32_t i = 0; i < args->kernel_args_range_count; i++) {
		const struct ka_range* range = &args->kernel_args_ranges[i];
		if (!is_backed(args, range->start, range->size))
			return check_fail("kernel-args memory %#lx is not in "
				"physical_allocated", range->start);
	}
	/* The second bound keeps the index inside cpu_stacks whatever cpu_count says. */
	for (uint32_t i = 0; i < args->cpu_count && i < KA_MAX_CPUS; i++) {
		const struct ka_range* stack = &args->cpu_stacks[i];
		if (!is_backed(args, stack->start, stack->size))
			return check_fail("the stack of processor %u is not in "
				"physical_allocated", i);
	}
	return 1;
}

int
check_virtual_allocated(const struct kernel_args* args,
	const struct expectations* expected)
{
	(void)expected;
	/* Exactly one range is required because the image, the kernel-args memory and the stacks are
	   all compared with entry 0. */
	if (args->virtual_allocated_count != 1)
		return check_fail("%u virtual ranges", args->virtual_allocated_count);
	const struct ka_range* range = &args->virtual_allocated[0];
	uint64_t end = range->start + range->size;
	report_value("virtual_allocated", "%#lx %#lx", range->start, range->size);
	if (range->start != KERNEL_BASE || end < range->start)
		return check_fail("virtual range starts at %#lx", range->start);
	/* The end must be a multiple of 2 MiB at or above the range's end. If the range ends 0x345000
	   above the base, an end 0x400000 above it passes, as does a higher multiple. */
	if (args->kernel_virtual_end < end
		|| (args->kernel_virtual_end & ((2 * MiB) - 1)) != 0)
		return check_fail("kernel_virtual_end %#lx for a range ending at %#lx",
			args->kernel_virtual_end, end);
	const struct ka_image* kernel = args->kernel_image;
	/* With text below data, the start of text and the end of data bound the whole image. */
	uint64_t imageEnd = kernel->data_region.start + kernel->data_region.size;
	if (kernel->text_region.start < range->start || imageEnd > end)
		return check_fail("the kernel image lies outside the range");
	for (uint32_t i = 0; i < args->kernel_args_range_count; i++) {
		const struct ka_range* chunk = &args->kernel_args_ranges[i];
		if (chunk->start < range->start || chunk->start + chunk->size > end)
			return check_fail("kernel-args memory %#lx lies outside",
				chunk->start);
	}
	for (uint32_t i = 0; i < args->cpu_count && i < KA_MAX_CPUS; i++) {
		const struct ka_range* stack = &args->cpu_stacks[i];
		if (stack->start < range->start || stack->start + stack->size > end)
			return check_fail("stack %u at %#lx lies outside", i,
				stack->start);
	}
	return 1;
}
