/*
 * Turns a planned tree into bytes on disk, taking every block number from the plan and allocating
 * nothing itself. A depth-first walk writes each node's stream, then the run arrays that locate
 * it, then its inode, and goes on to the children. Contents come from memory for directories and
 * links, and from the host file otherwise. All output ends in one bounds-checked function that
 * adds the volume's offset, so the code above it works in volume-relative blocks. The first
 * failure stops the run and is passed up as false.
 */
#include "volume_writer.h"

#include "Progress.h"
#include "tree_builder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace mkyfs {

// How far a long write got, on the terminal.
static Progress* sProgress;

namespace {

// Keeps references to the parameters and the image path, so both must outlive it. The descriptor
// stays the caller's and is not closed here.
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
	YFS::block_run Run(uint64_t block, uint32_t length) const
		{ return to_block_run({block, length}, fParameters.geometry.agShift); }

	int fFD;
	uint64_t fOffset;
	const VolumeParameters& fParameters;
	uint32_t fBlockSize;
	const std::string& fImagePath;
};

// Every write passes through here; offsets are relative to the volume, and fOffset is added only
// at the pwrite call.
bool
Writer::WriteAt(uint64_t volumeOffset, const uint8_t* data, size_t length)
{
	// Guards the promise never to write outside the volume's range.
	uint64_t volumeBytes = fParameters.numBlocks * fBlockSize;
	// Subtracting instead of adding keeps a huge length from wrapping past the check. In a
	// 4096-byte volume, offset 4096 passes with length 0 and fails with length 1.
	if (volumeOffset > volumeBytes || length > volumeBytes - volumeOffset) {
		fprintf(stderr, "mkyfs: internal error: write at %llu outside the "
			"volume\n", (unsigned long long)volumeOffset);
		return false;
	}
	// Counted once for the whole request, before the loop, so partial or repeated writes do not
	// advance it twice.
	if (sProgress != nullptr)
		sProgress->Advance(length);
	while (length > 0) {
		ssize_t written = pwrite(fFD, data, length, fOffset + volumeOffset);
		if (written < 0 && errno == EINTR)
			continue;
		// A return of 0 also counts as failure, since retrying it could loop forever.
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
	// The buffer starts zeroed, so the unused tail of an extent is written as zeros. With
	// 2048-byte blocks, 3000 bytes in a two-block extent are followed by 1096 zeros.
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

// Copies in pieces of at most 1 MiB, so memory use does not grow with the file.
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
			// Reads no further than the planned size, even if the file has grown. A 2.5 MiB file
			// in a 3 MiB extent gives reads of 1, 1 and 0.5 MiB; the last piece is padded with
			// zeros.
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
			// The division is exact only while the block size divides kChunk; otherwise pieces
			// after the first would land on the wrong block.
			ok = ok && WriteBlocks(extent.block + done / fBlockSize,
				buffer.data(), chunk);
			done += chunk;
		}
	}
	close(source);
	// A shortened file only draws a warning, because its zero-filled stream still matches the
	// planned size; a read error makes the copy fail.
	if (shrunk) {
		fprintf(stderr, "mkyfs: warning: %s became shorter while it was "
			"copied; the rest reads as zeros\n", node.path.c_str());
	}
	return ok;
}

// Relies on the order of plan.data: direct runs first, then those of the indirect array, then
// those reached through the double indirect arrays.
bool
Writer::WriteRunArrays(const StreamPlan& plan)
{
	uint32_t runsPerBlock = fBlockSize / 8;
	if (plan.indirectCount > 0) {
		std::vector<uint8_t> array(size_t(plan.indirect.length) * fBlockSize);
		for (size_t i = 0; i < plan.indirectCount; i++) {
			const Extent& extent = plan.data[plan.directCount + i];
			put_record(array.data() + 8 * i, Run(extent.block, extent.length));
		}
		if (!WriteBlocks(plan.indirect.block, array.data(), array.size()))
			return false;
	}
	if (plan.doubleRunBlocks == 0)
		return true;

	// With 2048-byte blocks and doubleRunBlocks 4, an array holds 4 * 256 = 1024 runs, so array 1,
	// slot 5 takes the run at first + 1029.
	size_t perArray = size_t(plan.doubleRunBlocks) * runsPerBlock;
	size_t arrayBytes = size_t(plan.doubleRunBlocks) * fBlockSize;
	size_t first = plan.directCount + plan.indirectCount;
	std::vector<uint8_t> top(arrayBytes);
	for (size_t a = 0; a < plan.indirectArrays.size(); a++) {
		const Extent& arrayExtent = plan.indirectArrays[a];
		put_record(top.data() + 8 * a,
			Run(arrayExtent.block, arrayExtent.length));
		std::vector<uint8_t> array(arrayBytes);
		for (size_t k = 0; k < perArray; k++) {
			size_t index = first + a * perArray + k;
			// The last array may be partly filled; its remaining slots stay zero.
			if (index >= plan.data.size())
				break;
			put_record(array.data() + 8 * k,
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
		// Entries name children whose inodes are not written yet, so all inode blocks must be
		// assigned before writing starts. The root has no parent and its ".." points back to
		// itself.
		std::vector<TreeEntry> entries = {
			{".", int64_t(node.inodeBlock)},
			{"..", int64_t(node.parent != nullptr
				? node.parent->inodeBlock : node.inodeBlock)},
		};
		for (const auto& child : node.children)
			entries.push_back({child->name, int64_t(child->inodeBlock)});
		// Children are appended after the two dot entries, so the whole list needs sorting before
		// the tree is built from it.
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
	const StreamPlan& plan = node.stream;
	uint64_t parentBlock = node.parent != nullptr ? node.parent->inodeBlock
		: node.inodeBlock;

	YFS::yfs_inode inode = {};
	inode.magic1 = YFS::kInodeMagic1;
	inode.inode_num = Run(node.inodeBlock, 1);
	inode.mode = node.mode;
	inode.flags = YFS::kInodeInUse
		| (node.IsLongSymlink() ? YFS::kInodeLongSymlink : 0);
	inode.parent = Run(parentBlock, 1);
	inode.inode_size = fBlockSize;
	// The creation and modification times, which the loader does not read,
	// as seconds in the upper 48 bits; both get the host's modification
	// time.
	uint64_t time = uint64_t(node.modifiedTime > 0 ? node.modifiedTime : 0)
		<< 16;
	// Stores the value lowest byte first, whatever the host's byte order. A time of 1 second
	// becomes 65536, which puts 1 in the third byte and 0 in the others.
	for (int i = 0; i < 8; i++) {
		inode.unused_28[i] = uint8_t(time >> (8 * i));
		inode.unused_28[8 + i] = uint8_t(time >> (8 * i));
	}

	YFS::data_stream& data = inode.data;
	// A short target occupies the stream's own bytes in place of runs, so IsLongSymlink must be
	// true for any target that would not fit there.
	if (node.IsSymlink() && !node.IsLongSymlink()) {
		memcpy(&data, node.linkTarget.data(), node.linkTarget.size());
	} else {
		uint64_t range = 0;
		for (size_t i = 0; i < plan.directCount; i++) {
			data.direct[i] = Run(plan.data[i].block, plan.data[i].length);
			range += uint64_t(plan.data[i].length) * fBlockSize;
		}
		// The ranges are running totals, not sizes per level. With 2048-byte blocks, direct runs
		// of 4 and 8 blocks give 24576; 16 more indirect blocks make max_indirect_range 57344.
		data.max_direct_range = range;
		if (plan.indirectCount > 0) {
			for (size_t i = 0; i < plan.indirectCount; i++)
				range += uint64_t(plan.data[plan.directCount + i].length)
					* fBlockSize;
			data.indirect = Run(plan.indirect.block, plan.indirect.length);
			data.max_indirect_range = range;
		}
		if (plan.doubleRunBlocks > 0) {
			size_t chunks = plan.data.size() - plan.directCount
				- plan.indirectCount;
			// Counts each remaining run as exactly doubleRunBlocks long, so the plan must cut them
			// to that length.
			range += uint64_t(chunks) * plan.doubleRunBlocks * fBlockSize;
			data.double_indirect = Run(plan.doubleIndirect.block,
				plan.doubleIndirect.length);
			data.max_double_indirect_range = range;
		}
	}
	// A link's size is its target's length, also when the target is inline.
	data.size = node.IsSymlink() ? node.linkTarget.size()
		: stream_bytes(node, fParameters.nodeSize);
	put_record(block.data(), inode);

	// The name: type, name size 1, data size, the key 0x13, three bytes,
	// the name and a NUL. A zero entry follows and ends the region.
	YFS::small_data name = {};
	name.type = YFS::kTypeString;
	name.name_size = 1;
	name.data_size = node.name.size();
	uint8_t* entry = block.data() + YFS::kSmallDataOffset;
	put_record(entry, name);
	entry[YFS::kSmallDataHeader] = YFS::kSmallDataNameKey;
	// The length is not checked here; the name must leave room in the block for the entry that
	// ends the region.
	memcpy(entry + YFS::kSmallDataHeader + 1 + YFS::kSmallDataNameGap,
		node.name.data(), node.name.size());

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

// Zeroing just the superblock record is enough to remove its magic numbers.
bool
Writer::ClearSuperBlock()
{
	uint8_t zeros[sizeof(YFS::disk_super_block)] = {};
	return WriteAt(YFS::kSuperBlockOffset, zeros, sizeof(zeros));
}

bool
Writer::WriteSuperBlock(const SourceNode& root)
{
	const Geometry& geometry = fParameters.geometry;
	YFS::disk_super_block super = {};
	// The root node's name becomes the volume name and must fit the field; the zeroed record pads
	// a shorter one.
	memcpy(super.name, root.name.data(), root.name.size());
	super.magic1 = YFS::kSuperBlockMagic1;
	super.fs_byte_order = YFS::kByteOrderLittle;
	super.block_size = geometry.blockSize;
	super.block_shift = geometry.blockShift;
	super.num_blocks = fParameters.numBlocks;
	super.inode_size = geometry.blockSize;
	super.magic2 = YFS::kSuperBlockMagic2;
	super.blocks_per_ag = uint32_t(1) << geometry.agShift;
	super.ag_shift = geometry.agShift;
	uint64_t groupBlocks = uint64_t(1) << geometry.agShift;
	// Rounds up so a partial last group counts: 20000 blocks in groups of 8192 give 3.
	super.num_ags = (fParameters.numBlocks + groupBlocks - 1) / groupBlocks;
	super.magic3 = YFS::kSuperBlockMagic3;
	super.root_dir = Run(root.inodeBlock, 1);

	// The rest of block 0 after the superblock is cleared; the first 512
	// bytes are left to whatever boot code the disk carries.
	std::vector<uint8_t> block(fBlockSize - YFS::kSuperBlockOffset);
	put_record(block.data(), super);
	return WriteAt(YFS::kSuperBlockOffset, block.data(), block.size());
}

}	// namespace

bool
write_volume(int fd, uint64_t offset, const SourceNode& root,
	const VolumeParameters& parameters, const std::string& imagePath)
{
	Writer writer(fd, offset, parameters, imagePath);
	Progress progress("mkyfs", "written");
	sProgress = &progress;
	// The old superblock is cleared first and the new one written last, so
	// an interrupted run leaves no volume that looks valid.
	bool ok = writer.ClearSuperBlock() && writer.WriteNode(root)
		&& writer.WriteSuperBlock(root);
	progress.Finish();
	// The object lives on this function's stack, so the pointer must not survive the return.
	sProgress = nullptr;
	return ok;
}

}	// namespace mkyfs
