/*
 * Turns a stream's byte count into the extents of a StreamPlan. allocate_stream() fills the direct
 * runs first, then the indirect ones, and resorts to the double-indirect range for what is left;
 * all three append to the same data list, so its order is the logical order of the stream. Blocks
 * taken before a failure are not given back, so the allocator must be discarded after one.
 */
#include "stream_layout.h"

#include <algorithm>

namespace mkyfs {

// Allocates extents until `remaining` is covered or `maxCount` extents
// were added.
static bool
allocate_extents(BlockAllocator& allocator, uint64_t& remaining,
	size_t maxCount, StreamPlan& plan, size_t& count)
{
	count = 0;
	while (remaining > 0 && count < maxCount) {
		Extent extent;
		// The allocator may return fewer blocks than wanted, so the loop goes on with what the
		// extent really covers.
		uint32_t wanted = std::min<uint64_t>(remaining, UINT32_MAX);
		if (!allocator.Allocate(wanted, extent))
			return false;
		plan.data.push_back(extent);
		remaining -= extent.length;
		count++;
	}
	return true;
}

// The smallest run length L whose double-indirect range covers `blocks`.
static uint32_t
double_run_length(const Geometry& geometry, uint64_t blocks)
{
	// With R runs per block, an array of L blocks lists L * R runs, and the double-indirect run
	// lists as many arrays, which covers L * L * L * R * R blocks. For 2048-byte blocks R is 256,
	// so L = 1 reaches 65536 blocks and L = 2 reaches 524288.
	uint64_t runsPerBlock = geometry.RunsPerBlock();
	// A run may be no longer than an allocation group, nor than 65535 blocks.
	uint64_t limit = std::min<uint64_t>(65535, uint64_t(1) << geometry.agShift);
	for (uint64_t length = 1; length <= limit; length++) {
		uint64_t chunks = (blocks + length - 1) / length;
		uint64_t perArray = length * runsPerBlock;
		uint64_t arrays = (chunks + perArray - 1) / perArray;
		if (arrays <= perArray)
			return length;
	}
	return 0;
}

static bool
allocate_double_indirect(BlockAllocator& allocator, const Geometry& geometry,
	uint64_t remaining, StreamPlan& plan)
{
	uint32_t length = double_run_length(geometry, remaining);
	if (length == 0)
		return false;
	plan.doubleRunBlocks = length;
	uint64_t chunks = (remaining + length - 1) / length;
	for (uint64_t i = 0; i < chunks; i++) {
		Extent extent;
		// Each run has the full length even if the last is partly unused: 5 blocks with L = 2 take
		// 3 runs, or 6 blocks.
		if (!allocator.AllocateExact(length, extent))
			return false;
		plan.data.push_back(extent);
	}
	uint64_t perArray = uint64_t(length) * geometry.RunsPerBlock();
	uint64_t arrays = (chunks + perArray - 1) / perArray;
	for (uint64_t i = 0; i < arrays; i++) {
		Extent extent;
		if (!allocator.AllocateExact(length, extent))
			return false;
		plan.indirectArrays.push_back(extent);
	}
	return allocator.AllocateExact(length, plan.doubleIndirect);
}

bool
allocate_stream(BlockAllocator& allocator, const Geometry& geometry,
	uint64_t bytes, StreamPlan& plan)
{
	plan = StreamPlan();
	// Rounds up, so 2049 bytes take two 2048-byte blocks. An empty stream needs none and returns
	// with an empty plan.
	uint64_t blocks = (bytes + geometry.blockSize - 1) >> geometry.blockShift;
	uint64_t remaining = blocks;

	if (!allocate_extents(allocator, remaining, kDirectRuns, plan,
			plan.directCount))
		return false;
	if (remaining == 0)
		return true;

	uint32_t indirectBlocks = std::min<uint64_t>(kMaxIndirectBlocks,
		uint64_t(1) << geometry.agShift);
	if (!allocate_extents(allocator, remaining,
			size_t(indirectBlocks) * geometry.RunsPerBlock(), plan,
			plan.indirectCount))
		return false;
	// The array can be sized only once the number of runs is known: 300 runs at 256 per block need
	// 2 blocks. They must be contiguous because the plan holds a single extent for them.
	uint32_t arrayBlocks = (plan.indirectCount + geometry.RunsPerBlock() - 1)
		/ geometry.RunsPerBlock();
	if (!allocator.AllocateExact(arrayBlocks, plan.indirect))
		return false;
	if (remaining == 0)
		return true;

	return allocate_double_indirect(allocator, geometry, remaining, plan);
}

}	// namespace mkyfs
