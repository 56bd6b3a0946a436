/*
 * Packs sorted keys into the fixed-size nodes of a B+tree held in memory. plan_tree() groups the
 * entries level by level and gives each node its offset; build_tree() then writes the nodes and
 * the header. tree_stream_size() uses the same planning without writing, so space can be reserved
 * before the values are known. Entries must arrive in name order, as nothing here sorts them.
 */
#include "tree_builder.h"

#include "layout.h"

namespace mkyfs {

namespace {

struct PlannedNode {
	std::vector<TreeEntry> entries;	// leaf: key and value; inner: key, child
	int64_t overflow = kTreeNull;
	int64_t offset = 0;
	std::string maxKey;				// largest key below this node
};

// A node holds its header, the keys back to back, padding to 8 bytes, then a 2-byte end offset and
// an 8-byte value for each key, hence 10 bytes per key. This must agree with write_node().
bool
fits(size_t keyBytes, size_t count, uint32_t nodeSize)
{
	return align8(YFS::kTreeNodeHeaderSize + keyBytes) + 10 * count
		<= nodeSize;
}

// Packs one level; each node is filled as far as it goes.
std::vector<PlannedNode>
pack_leaves(const std::vector<TreeEntry>& entries, uint32_t nodeSize)
{
	// Starting with one node gives an empty list an empty leaf, so there is always a root.
	std::vector<PlannedNode> nodes(1);
	size_t keyBytes = 0;
	for (const TreeEntry& entry : entries) {
		PlannedNode* node = &nodes.back();
		// An empty node takes its first entry unchecked, which keeps empty nodes out of the level.
		// The node size must therefore have room for the longest single key.
		if (!node->entries.empty()
			&& !fits(keyBytes + entry.key.size(), node->entries.size() + 1,
				nodeSize)) {
			nodes.emplace_back();
			node = &nodes.back();
			keyBytes = 0;
		}
		node->entries.push_back(entry);
		node->maxKey = entry.key;
		keyBytes += entry.key.size();
	}
	return nodes;
}

// An inner node lists every child but the last with that child's largest
// key; the last child is its overflow link.
std::vector<PlannedNode>
pack_inner(const std::vector<PlannedNode>& children, uint32_t nodeSize)
{
	std::vector<PlannedNode> nodes;
	size_t i = 0;
	while (i < children.size()) {
		PlannedNode node;
		size_t keyBytes = 0;
		// The newest child is held as the overflow link and becomes a keyed entry only when
		// another child follows. Children A, B, C with largest keys c, f, k end as entries (c, A)
		// and (f, B) with C as overflow and k as the node's largest key.
		node.overflow = children[i].offset;
		node.maxKey = children[i].maxKey;
		i++;
		while (i < children.size()) {
			// This refers to node.maxKey itself, so the key must be stored and counted before
			// maxKey is replaced below.
			const std::string& previousKey = node.maxKey;
			if (!fits(keyBytes + previousKey.size(), node.entries.size() + 1,
					nodeSize))
				break;
			node.entries.push_back({previousKey, node.overflow});
			keyBytes += previousKey.size();
			node.overflow = children[i].offset;
			node.maxKey = children[i].maxKey;
			i++;
		}
		nodes.push_back(node);
	}
	return nodes;
}

std::vector<std::vector<PlannedNode>>
plan_tree(const std::vector<TreeEntry>& entries, uint32_t nodeSize)
{
	std::vector<std::vector<PlannedNode>> levels;
	levels.push_back(pack_leaves(entries, nodeSize));
	// The tree header takes up the first node-sized slot.
	int64_t offset = nodeSize;
	for (PlannedNode& node : levels.back()) {
		node.offset = offset;
		offset += nodeSize;
	}
	// Levels are added until one holds a single node. Three leaves of 1024 bytes lie at 1024, 2048
	// and 3072, and their root at 4096.
	while (levels.back().size() > 1) {
		std::vector<PlannedNode> level = pack_inner(levels.back(), nodeSize);
		for (PlannedNode& node : level) {
			node.offset = offset;
			offset += nodeSize;
		}
		levels.push_back(level);
	}
	return levels;
}

void
write_node(uint8_t* at, const PlannedNode& node, int64_t left, int64_t right)
{
	size_t keyBytes = 0;
	for (const TreeEntry& entry : node.entries)
		keyBytes += entry.key.size();
	YFS::bplustree_node header = {};
	header.left_link = left;
	header.right_link = right;
	header.overflow_link = node.overflow;
	header.all_key_count = node.entries.size();
	header.all_key_length = keyBytes;
	// Copies only the on-disk header size, because the keys start directly after it.
	put_record(at, header, YFS::kTreeNodeHeaderSize);

	uint8_t* key = at + YFS::kTreeNodeHeaderSize;
	uint8_t* ends = at + align8(YFS::kTreeNodeHeaderSize + keyBytes);
	uint8_t* values = ends + 2 * node.entries.size();
	uint16_t end = 0;
	for (size_t i = 0; i < node.entries.size(); i++) {
		const std::string& text = node.entries[i].key;
		std::copy(text.begin(), text.end(), key + end);
		// The stored offsets are running ends, not lengths: the keys ".", ".." and "abc" give 1, 3
		// and 6.
		end += text.size();
		put_record(ends + 2 * i, end);
		put_record(values + 8 * i, node.entries[i].value);
	}
}

}	// namespace

uint64_t
tree_stream_size(const std::vector<std::string>& keys, uint32_t nodeSize)
{
	std::vector<TreeEntry> entries;
	// The value does not affect the packing, so zero will do.
	for (const std::string& key : keys)
		entries.push_back({key, 0});
	// Counts the header's slot: three leaves and a root make 5 slots, or 5120 bytes with 1024-byte
	// nodes.
	uint64_t nodes = 1;
	for (const auto& level : plan_tree(entries, nodeSize))
		nodes += level.size();
	return nodes * nodeSize;
}

std::vector<uint8_t>
build_tree(const std::vector<TreeEntry>& entries, uint32_t nodeSize)
{
	std::vector<std::vector<PlannedNode>> levels = plan_tree(entries,
		nodeSize);
	uint64_t nodes = 1;
	for (const auto& level : levels)
		nodes += level.size();
	// The vector starts zeroed, so padding and unused node space are written as zeros.
	std::vector<uint8_t> stream(nodes * nodeSize);

	for (const auto& level : levels) {
		for (size_t i = 0; i < level.size(); i++) {
			// Siblings are linked within their level only, and the outer ends get the null link.
			int64_t left = i > 0 ? level[i - 1].offset : kTreeNull;
			int64_t right = i + 1 < level.size() ? level[i + 1].offset
				: kTreeNull;
			write_node(stream.data() + level[i].offset, level[i], left, right);
		}
	}

	YFS::bplustree_header header = {};
	header.magic = YFS::kTreeMagic;
	header.node_size = nodeSize;
	// Leaves count as a level, so a tree with one leaf has 1.
	header.max_number_of_levels = levels.size();
	header.data_type = YFS::kStringType;
	header.root_node_pointer = levels.back().front().offset;
	header.free_node_pointer = kTreeNull;
	header.maximum_size = stream.size();
	put_record(stream.data(), header);
	return stream;
}

}	// namespace mkyfs
