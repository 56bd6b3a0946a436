#include "volume_writer.h"

#include "tree_builder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace mkyfs {

namespace {

class Writer {
public:
	Writer(int fd, uint64_t offset, const VolumeParameters& parameters,
			const std::string& imagePath)
		:
		fFD(fd),
		fOffset(offset),
		fParameters(parameters),
		fBlockSize(parameters.geometry.blockSize),
		fImagePath(imagePath)
	{
	}

	bool WriteNode(const SourceNode& node);
	bool ClearSuperBlock();
	bool WriteSuperBlock(const SourceNode& root);

private:
	bool WriteAt(uint64_t volumeOffset, const uint8_t* data, size_t length);
	bool WriteBlocks(uint64_t block, const uint8_t* data, size_t length);
	bool WriteStreamData(const SourceNode& node);
	bool WriteMemoryStream(const StreamPlan& plan,
		const std::vector<uint8_t>& bytes);
	bool WriteFileStream(const SourceNode& node);
	bool WriteRunArrays(const StreamPlan& plan);
	bool WriteInode(const SourceNode& node);
	BlockRun Run(uint64_t block, uint32_t length) const
		{ return to_block_run({block, length}, fParameters.geometry.agShift); }

	int fFD;
	uint64_t fOffset;
	const VolumeParameters& fParameters;
	uint32_t fBlockSize;
	const std::string& fImagePath;
};

bool
Writer::WriteAt(uint64_t volumeOffset, const uint8_t* data, size_t length)
{
	// Guards the promise never to write outside the volume's range.
	uint64_t volumeBytes = fParameters.numBlocks * fBlockSize;
	if (volumeOffset > volumeBytes || length > volumeBytes - volumeOffset) {
		fprintf(stderr, "mkyfs: internal error: write at %llu outside the "
			"volume\n", (unsigned long long)volumeOffset);
		return false;
	}
	while (length > 0) {
		ssize_t written = pwrite(fFD, data, length, fOffset + volumeOffset);
		if (written < 0 && errno == EINTR)
			continue;
		if (written <= 0) {
			fprintf(stderr, "mkyfs: %s: %s\n", fImagePath.c_str(),
				written < 0 ? strerror(errno) : "short write");
			return false;
		}
		data += written;
		length -= written;
		volumeOffset += written;
	}
	return true;
}

bool
Writer::WriteBlocks(uint64_t block, const uint8_t* data, size_t length)
{
	return WriteAt(block * fBlockSize, data, length);
}

bool
Writer::WriteMemoryStream(const StreamPlan& plan,
	const std::vector<uint8_t>& bytes)
{
	size_t done = 0;
	for (const Extent& extent : plan.data) {
		std::vector<uint8_t> blocks(size_t(extent.length) * fBlockSize);
		size_t count = std::min(blocks.size(), bytes.size() - done);
		memcpy(blocks.data(), bytes.data() + done, count);
		done += count;
		if (!WriteBlocks(extent.block, blocks.data(), blocks.size()))
			return false;
	}
	return true;
}

bool
Writer::WriteFileStream(const SourceNode& node)
{
	int source = open(node.path.c_str(), O_RDONLY);
	if (source < 0) {
		fprintf(stderr, "mkyfs: %s: %s\n", node.path.c_str(), strerror(errno));
		return false;
	}
	const size_t kChunk = 1 << 20;
	std::vector<uint8_t> buffer;
	uint64_t left = node.size;
	bool shrunk = false;
	bool ok = true;
	for (const Extent& extent : node.stream.data) {
		uint64_t extentBytes = uint64_t(extent.length) * fBlockSize;
		for (uint64_t done = 0; ok && done < extentBytes; ) {
			size_t chunk = std::min<uint64_t>(kChunk, extentBytes - done);
			buffer.assign(chunk, 0);
			size_t wanted = std::min<uint64_t>(chunk, left);
			size_t got = 0;
			while (got < wanted) {
				ssize_t count = read(source, buffer.data() + got, wanted - got);
				if (count < 0 && errno == EINTR)
					continue;
				if (count < 0) {
					fprintf(stderr, "mkyfs: %s: %s\n", node.path.c_str(),
						strerror(errno));
					ok = false;
					break;
				}
				if (count == 0) {
					shrunk = true;
					break;
				}
				got += count;
			}
			left -= wanted;
			ok = ok && WriteBlocks(extent.block + done / fBlockSize,
				buffer.data(), chunk);
			done += chunk;
		}
	}
	close(source);
	if (shrunk) {
		fprintf(stderr, "mkyfs: warning: %s became shorter while it was "
			"copied; the rest reads as zeros\n", node.path.c_str());
	}
	return ok;
}

bool
Writer::WriteRunArrays(const StreamPlan& plan)
{
	uint32_t runsPerBlock = fBlockSize / 8;
	if (plan.indirectCount > 0) {
		std::vector<uint8_t> array(size_t(plan.indirect.length) * fBlockSize);
		for (size_t i = 0; i < plan.indirectCount; i++) {
			const Extent& extent = plan.data[plan.directCount + i];
			put_run(array.data() + 8 * i, Run(extent.block, extent.length));
		}
		if (!WriteBlocks(plan.indirect.block, array.data(), array.size()))
			return false;
	}
	if (plan.doubleRunBlocks == 0)
		return true;

	size_t perArray = size_t(plan.doubleRunBlocks) * runsPerBlock;
	size_t arrayBytes = size_t(plan.doubleRunBlocks) * fBlockSize;
	size_t first = plan.directCount + plan.indirectCount;
	std::vector<uint8_t> top(arrayBytes);
	for (size_t a = 0; a < plan.indirectArrays.size(); a++) {
		const Extent& arrayExtent = plan.indirectArrays[a];
		put_run(top.data() + 8 * a, Run(arrayExtent.block, arrayExtent.length));
		std::vector<uint8_t> array(arrayBytes);
		for (size_t k = 0; k < perArray; k++) {
			size_t index = first + a * perArray + k;
			if (index >= plan.data.size())
				break;
			put_run(array.data() + 8 * k,
				Run(plan.data[index].block, plan.data[index].length));
		}
		if (!WriteBlocks(arrayExtent.block, array.data(), array.size()))
			return false;
	}
	return WriteBlocks(plan.doubleIndirect.block, top.data(), top.size());
}

bool
Writer::WriteStreamData(const SourceNode& node)
{
	if (node.IsDirectory()) {
		std::vector<TreeEntry> entries = {
			{".", int64_t(node.inodeBlock)},
			{"..", int64_t(node.parent != nullptr
				? node.parent->inodeBlock : node.inodeBlock)},
		};
		for (const auto& child : node.children)
			entries.push_back({child->name, int64_t(child->inodeBlock)});
		std::sort(entries.begin(), entries.end(),
			[](const TreeEntry& a, const TreeEntry& b) {
				return name_less(a.key, b.key);
			});
		return WriteMemoryStream(node.stream,
			build_tree(entries, fParameters.nodeSize));
	}
	if (node.IsSymlink()) {
		std::vector<uint8_t> target(node.linkTarget.begin(),
			node.linkTarget.end());
		return WriteMemoryStream(node.stream, target);
	}
	return WriteFileStream(node);
}

bool
Writer::WriteInode(const SourceNode& node)
{
	std::vector<uint8_t> block(fBlockSize);
	uint8_t* inode = block.data();
	const StreamPlan& plan = node.stream;
	uint64_t parentBlock = node.parent != nullptr ? node.parent->inodeBlock
		: node.inodeBlock;

	put32(inode + kInodeMagic, kInodeMagic1);
	put_run(inode + kInodeNum, Run(node.inodeBlock, 1));
	put32(inode + kInodeMode, node.mode);
	put32(inode + kInodeFlags, kInodeInUse
		| (node.IsLongSymlink() ? kInodeLongSymlink : 0));
	put_run(inode + kInodeParent, Run(parentBlock, 1));
	put32(inode + kInodeInodeSize, fBlockSize);

	if (node.IsSymlink() && !node.IsLongSymlink()) {
		memcpy(inode + kInodeDirect, node.linkTarget.data(),
			node.linkTarget.size());
	} else {
		uint64_t range = 0;
		for (size_t i = 0; i < plan.directCount; i++) {
			put_run(inode + kInodeDirect + 8 * i,
				Run(plan.data[i].block, plan.data[i].length));
			range += uint64_t(plan.data[i].length) * fBlockSize;
		}
		put64(inode + kInodeMaxDirectRange, range);
		if (plan.indirectCount > 0) {
			for (size_t i = 0; i < plan.indirectCount; i++)
				range += uint64_t(plan.data[plan.directCount + i].length)
					* fBlockSize;
			put_run(inode + kInodeIndirect,
				Run(plan.indirect.block, plan.indirect.length));
			put64(inode + kInodeMaxIndirectRange, range);
		}
		if (plan.doubleRunBlocks > 0) {
			size_t chunks = plan.data.size() - plan.directCount
				- plan.indirectCount;
			range += uint64_t(chunks) * plan.doubleRunBlocks * fBlockSize;
			put_run(inode + kInodeDoubleIndirect,
				Run(plan.doubleIndirect.block, plan.doubleIndirect.length));
			put64(inode + kInodeMaxDoubleIndirectRange, range);
		}
	}
	// A link's size is its target's length, also when the target is inline.
	put64(inode + kInodeSize, node.IsSymlink() ? node.linkTarget.size()
		: stream_bytes(node, fParameters.nodeSize));

	// The name: type, name size 1, data size, the key 0x13, three bytes,
	// the name and a NUL. A zero entry follows and ends the region.
	uint8_t* entry = inode + kInodeSmallData;
	put32(entry, kSmallDataNameType);
	put16(entry + 4, 1);
	put16(entry + 6, node.name.size());
	entry[kSmallDataHeader] = kSmallDataNameKey;
	memcpy(entry + kSmallDataHeader + 1 + kSmallDataNameGap, node.name.data(),
		node.name.size());

	return WriteBlocks(node.inodeBlock, block.data(), block.size());
}

bool
Writer::WriteNode(const SourceNode& node)
{
	if (!WriteStreamData(node) || !WriteRunArrays(node.stream)
		|| !WriteInode(node))
		return false;
	for (const auto& child : node.children) {
		if (!WriteNode(*child))
			return false;
	}
	return true;
}

bool
Writer::ClearSuperBlock()
{
	uint8_t zeros[kSuperBlockSize] = {};
	return WriteAt(kSuperBlockOffset, zeros, sizeof(zeros));
}

bool
Writer::WriteSuperBlock(const SourceNode& root)
{
	const Geometry& geometry = fParameters.geometry;
	uint8_t super[kSuperBlockSize] = {};
	memcpy(super + kSuperName, root.name.data(), root.name.size());
	put32(super + kSuperMagic1, kSuperBlockMagic1);
	put32(super + kSuperByteOrder, kByteOrderLittle);
	put32(super + kSuperBlockSizeField, geometry.blockSize);
	put32(super + kSuperBlockShift, geometry.blockShift);
	put64(super + kSuperNumBlocks, fParameters.numBlocks);
	put32(super + kSuperInodeSize, geometry.blockSize);
	put32(super + kSuperMagic2, kSuperBlockMagic2);
	put32(super + kSuperBlocksPerAG, uint32_t(1) << geometry.agShift);
	put32(super + kSuperAGShift, geometry.agShift);
	uint64_t groupBlocks = uint64_t(1) << geometry.agShift;
	put32(super + kSuperNumAGs,
		(fParameters.numBlocks + groupBlocks - 1) / groupBlocks);
	put32(super + kSuperMagic3, kSuperBlockMagic3);
	put_run(super + kSuperRootDir, Run(root.inodeBlock, 1));

	// The rest of block 0 after the superblock is cleared; the first 512
	// bytes are left to whatever boot code the disk carries.
	std::vector<uint8_t> block(fBlockSize - kSuperBlockOffset);
	memcpy(block.data(), super, sizeof(super));
	return WriteAt(kSuperBlockOffset, block.data(), block.size());
}

}	// namespace

bool
write_volume(int fd, uint64_t offset, const SourceNode& root,
	const VolumeParameters& parameters, const std::string& imagePath)
{
	Writer writer(fd, offset, parameters, imagePath);
	// The old superblock is cleared first and the new one written last, so
	// an interrupted run leaves no volume that looks valid.
	return writer.ClearSuperBlock() && writer.WriteNode(root)
		&& writer.WriteSuperBlock(root);
}

}	// namespace mkyfs
