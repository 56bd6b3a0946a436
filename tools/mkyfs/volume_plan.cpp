/*
 * Decides where each inode and data stream lies before anything is written. plan_volume() runs the
 * allocation for a given volume size on a fresh allocator and stores the places in the nodes,
 * replacing those of an earlier run. blocks_needed() repeats it with growing sizes until the tree
 * fits.
 */
#include "volume_plan.h"

#include "tree_builder.h"

#include <algorithm>
#include <functional>

namespace mkyfs {

std::vector<std::string>
directory_keys(const SourceNode& directory)
{
	std::vector<std::string> keys = {".", ".."};
	for (const auto& child : directory.children)
		keys.push_back(child->name);
	// The two special entries are sorted along with the rest, because a name such as "-x" comes
	// before ".".
	std::sort(keys.begin(), keys.end(), name_less);
	return keys;
}

uint64_t
stream_bytes(const SourceNode& node, uint32_t nodeSize)
{
	if (node.IsDirectory())
		return tree_stream_size(directory_keys(node), nodeSize);
	// A short target is kept in the inode and needs no stream: 95 bytes still fit there, 96 do
	// not.
	if (node.IsSymlink())
		return node.IsLongSymlink() ? node.linkTarget.size() : 0;
	return node.size;
}

// Visits a directory before its children. The caller sets ok to true; once a visit fails, no
// further node is visited.
static void
for_each_node(SourceNode& node, const std::function<bool(SourceNode&)>& visit,
	bool& ok)
{
	if (!ok || !(ok = visit(node)))
		return;
	for (auto& child : node.children)
		for_each_node(*child, visit, ok);
}

bool
plan_volume(SourceNode& root, const VolumeParameters& parameters,
	uint64_t& usedBlocks)
{
	const Geometry& geometry = parameters.geometry;
	if (parameters.numBlocks < uint64_t(kMinimumBlocks))
		return false;
	BlockAllocator allocator(parameters.numBlocks, geometry.agShift,
		parameters.fragmentRun);
	// The superblock ends at byte 1024, inside block 0 for every block size.
	allocator.Reserve(1);

	bool ok = true;
	// All inodes are placed before the first stream. If this pass fails, the next one does
	// nothing.
	for_each_node(root, [&](SourceNode& node) {
		Extent extent;
		if (!allocator.Allocate(1, extent))
			return false;
		node.inodeBlock = extent.block;
		return true;
	}, ok);
	for_each_node(root, [&](SourceNode& node) {
		return allocate_stream(allocator, geometry,
			stream_bytes(node, parameters.nodeSize), node.stream);
	}, ok);
	usedBlocks = allocator.UsedBlocks();
	return ok;
}

static uint64_t
estimate_blocks(SourceNode& root, const VolumeParameters& parameters)
{
	uint64_t blocks = 1;
	bool ok = true;
	uint32_t blockSize = parameters.geometry.blockSize;
	for_each_node(root, [&](SourceNode& node) {
		// With 2048-byte blocks, a file of 100000 bytes has 49 data blocks and adds 1 + 49 + 0 + 4
		// = 54.
		uint64_t data = (stream_bytes(node, parameters.nodeSize)
			+ blockSize - 1) / blockSize;
		// The inode, the data and a little for indirect blocks.
		blocks += 1 + data + data / (blockSize / 8) + (data > 12 ? 4 : 0);
		return true;
	}, ok);
	return std::max<uint64_t>(blocks, kMinimumBlocks);
}

// Takes the parameters by value, so the trial sizes do not reach the caller. The result is the
// first size tried that works, not necessarily the smallest.
uint64_t
blocks_needed(SourceNode& root, VolumeParameters parameters)
{
	uint64_t blocks = estimate_blocks(root, parameters);
	uint64_t used;
	for (int attempt = 0; attempt < 64; attempt++) {
		parameters.numBlocks = blocks;
		if (plan_volume(root, parameters, used))
			return blocks;
		// Grows by about 3 percent but at least 16 blocks: 3200 becomes 3300. For large trees, 64
		// attempts reach about seven times the estimate.
		blocks += std::max<uint64_t>(blocks / 32, 16);
	}
	return 0;
}

}	// namespace mkyfs
