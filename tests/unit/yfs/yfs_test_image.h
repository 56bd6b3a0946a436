// YFS volumes built field by field for the tests, at the byte offsets the
// format tables give, without the reader's structures or mkyfs. The disk
// is sparse, so that streams can reach past 4 GiB while only the blocks a
// test writes take memory.
#ifndef TEST_YFS_TEST_IMAGE_H
#define TEST_YFS_TEST_IMAGE_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <boot/vfs/vfs.h>

namespace yfstest {

// Takes eight bytes on disk, where PutRun stores it field by field. It names absolute block (group
// << agShift) + start, so with a shift of 8 the run {1, 10, 1} is block 266. A default-constructed
// run is all zeros, and the tests use it as the end of a run list.
struct DiskRun {
	int32_t group = 0;
	uint16_t start = 0;
	uint16_t length = 0;
};

// A read-only disk node over sparse 4 KiB pages (zeros where unwritten).
class SparseDisk : public Node {
public:
	explicit SparseDisk(uint64_t size) : fSize(size) {}

	// Copies page by page but counts one read per call: 100 bytes at 4090 take 6 bytes from page 0
	// and 94 from page 1 and add one to fReads. Calls that start outside the disk return before
	// the counter, so they are not counted.
	ssize_t ReadAt(void*, off_t pos, void* buffer, size_t length) override
	{
		if (pos < 0)
			return STATUS_BAD_VALUE;
		if ((uint64_t)pos >= fSize)
			return 0;
		// Shortens a read that crosses the end of the disk. The check above has to come first,
		// because fSize - pos would wrap for a position past the end.
		length = std::min<uint64_t>(length, fSize - pos);
		fReads++;
		uint8_t* out = (uint8_t*)buffer;
		for (size_t done = 0; done < length; ) {
			uint64_t at = pos + done;
			size_t inPage = at % kPage;
			size_t count = std::min(length - done, kPage - inPage);
			// Looks the page up with find, since operator[] would insert an entry for each hole
			// that is read and the disk would lose its sparseness.
			auto page = fPages.find(at / kPage);
			if (page == fPages.end())
				memset(out + done, 0, count);
			else
				memcpy(out + done, page->second.data() + inPage, count);
			done += count;
		}
		return length;
	}

	ssize_t WriteAt(void*, off_t, const void*, size_t) override
	{
		return STATUS_NOT_ALLOWED;
	}

	off_t Size() const override { return fSize; }

	// The back door through which images are built, as WriteAt refuses. It does not compare with
	// fSize: bytes put past the end are kept, but ReadAt does not return them.
	void Write(uint64_t offset, const void* data, size_t length)
	{
		const uint8_t* in = (const uint8_t*)data;
		for (size_t done = 0; done < length; ) {
			uint64_t at = offset + done;
			size_t inPage = at % kPage;
			size_t count = std::min(length - done, kPage - inPage);
			std::vector<uint8_t>& page = fPages[at / kPage];
			// Gives a new page its 4096 zero bytes. A page that exists already has this size, so
			// its other contents survive a partial write.
			page.resize(kPage);
			memcpy(page.data() + inPage, in + done, count);
			done += count;
		}
	}

	void Put8(uint64_t offset, uint8_t value) { Write(offset, &value, 1); }
	// Copies the value in the host's byte order, as do the wider variants below.
	void Put16(uint64_t offset, uint16_t value) { Write(offset, &value, 2); }
	void Put32(uint64_t offset, uint32_t value) { Write(offset, &value, 4); }
	void Put64(uint64_t offset, uint64_t value) { Write(offset, &value, 8); }
	void PutRun(uint64_t offset, const DiskRun& run)
	{
		Put32(offset, run.group);
		Put16(offset + 4, run.start);
		Put16(offset + 6, run.length);
	}

	uint64_t Reads() const { return fReads; }
	void ResetReads() { fReads = 0; }

private:
	static const size_t kPage = 4096;
	uint64_t fSize;
	// Keyed by page number, that is offset / kPage. A missing key stands for a page of zeros.
	std::map<uint64_t, std::vector<uint8_t>> fPages;
	uint64_t fReads = 0;
};

// Superblock fields (512 bytes at byte 512).
enum {
	kSbName = 0, kSbMagic1 = 32, kSbByteOrder = 36, kSbBlockSize = 40,
	kSbBlockShift = 44, kSbNumBlocks = 48, kSbInodeSize = 64, kSbMagic2 = 68,
	kSbBlocksPerAG = 72, kSbAGShift = 76, kSbNumAGs = 80, kSbMagic3 = 112,
	kSbRootDir = 116,
};

// Inode fields.
enum {
	// The twelve runs fill 72 to 168, where the end of the direct range follows. A short link
	// target shares this area and has 136 bytes before the size field at 208.
	kInMagic1 = 0, kInInodeNum = 4, kInMode = 20, kInFlags = 24,
	kInParent = 44, kInAttributes = 52, kInInodeSize = 64, kInDirect = 72,
	kInMaxDirect = 168, kInIndirect = 176, kInMaxIndirect = 184,
	kInDouble = 192, kInMaxDouble = 200, kInSize = 208, kInSmallData = 232,
};

// The fields without a default are indeterminate until set, so start from DefaultSuperBlock and
// change single fields before writing.
struct SuperBlock {
	std::string name = "Test Volume";
	uint32_t magic1 = 0x59465331;
	uint32_t byteOrder = 0x42494745;
	uint32_t blockSize;
	uint32_t blockShift;
	int64_t numBlocks;
	uint32_t inodeSize;
	uint32_t magic2 = 0xDD121031;
	int32_t blocksPerAG;
	int32_t agShift;
	int32_t numAGs;
	uint32_t magic3 = 0x15B6830E;
	DiskRun rootDir;
};

// Lives in memory until WriteInode stores it. The three max fields are byte positions in the
// stream at which each range ends, not lengths: 6 direct blocks followed by 3 indirect ones give 6
// and 9 blocks. inodeSize has no default; NewInode sets it.
struct Inode {
	uint32_t magic1 = 0x3BBE0AD9;
	DiskRun inodeNum;
	uint32_t mode = 0;
	uint32_t flags = 0x1;
	DiskRun parent;
	DiskRun attributes;
	uint32_t inodeSize;
	DiskRun direct[12];
	int64_t maxDirect = 0;
	DiskRun indirect;
	int64_t maxIndirect = 0;
	DiskRun doubleIndirect;
	int64_t maxDouble = 0;
	int64_t size = 0;
	std::string name;		// written as the small-data entry 0x13
	std::string shortLink;	// written at offset 72 instead of the runs
};

// A B+tree node as its fields; keys and values are written in order.
struct TreeNode {
	int64_t left = -1;
	int64_t right = -1;
	int64_t overflow = -1;
	std::vector<std::string> keys;
	// May be shorter than keys; WriteTreeNode then leaves the remaining value slots unwritten.
	std::vector<int64_t> values;
};

class Image {
public:
	Image(uint32_t blockSize, int32_t agShift, uint64_t numBlocks)
		:
		fDisk(numBlocks * blockSize),
		fBlockSize(blockSize),
		fAGShift(agShift),
		fNumBlocks(numBlocks)
	{
	}

	SparseDisk& Disk() { return fDisk; }
	uint32_t BlockSize() const { return fBlockSize; }
	uint64_t Offset(uint64_t block) const { return block * fBlockSize; }

	// Splits a block number by the group shift: block 1000 with a shift of 8 becomes group 3,
	// start 232. The length is taken as given, even if the run would leave its group.
	DiskRun RunOf(uint64_t block, uint16_t length = 1) const
	{
		DiskRun run;
		run.group = block >> fAGShift;
		run.start = block & ((uint64_t(1) << fAGShift) - 1);
		run.length = length;
		return run;
	}

	SuperBlock DefaultSuperBlock(uint64_t rootBlock) const
	{
		SuperBlock super;
		super.blockSize = fBlockSize;
		// Counting trailing zeros gives the logarithm only for powers of two, such as 10 for 1024.
		super.blockShift = __builtin_ctz(fBlockSize);
		super.numBlocks = fNumBlocks;
		super.inodeSize = fBlockSize;
		super.blocksPerAG = 1;
		super.agShift = fAGShift;
		// Rounds up so that a partly filled last group counts: 3000 blocks in groups of 256 make
		// 12.
		super.numAGs = (fNumBlocks + (uint64_t(1) << fAGShift) - 1) >> fAGShift;
		super.rootDir = RunOf(rootBlock);
		return super;
	}

	void WriteSuperBlock(const SuperBlock& super)
	{
		const uint64_t base = 512;
		// Clears the sector first, so that a second superblock leaves nothing of the first in the
		// gaps between fields or behind a shorter name.
		std::vector<uint8_t> zeros(512);
		fDisk.Write(base, zeros.data(), zeros.size());
		fDisk.Write(base + kSbName, super.name.data(),
			std::min<size_t>(super.name.size(), 32));
		fDisk.Put32(base + kSbMagic1, super.magic1);
		fDisk.Put32(base + kSbByteOrder, super.byteOrder);
		fDisk.Put32(base + kSbBlockSize, super.blockSize);
		fDisk.Put32(base + kSbBlockShift, super.blockShift);
		fDisk.Put64(base + kSbNumBlocks, super.numBlocks);
		fDisk.Put32(base + kSbInodeSize, super.inodeSize);
		fDisk.Put32(base + kSbMagic2, super.magic2);
		fDisk.Put32(base + kSbBlocksPerAG, super.blocksPerAG);
		fDisk.Put32(base + kSbAGShift, super.agShift);
		fDisk.Put32(base + kSbNumAGs, super.numAGs);
		fDisk.Put32(base + kSbMagic3, super.magic3);
		fDisk.PutRun(base + kSbRootDir, super.rootDir);
	}

	Inode NewInode(uint64_t block, uint32_t mode, uint64_t parentBlock,
		const std::string& name) const
	{
		Inode inode;
		inode.inodeNum = RunOf(block);
		inode.mode = mode;
		inode.parent = RunOf(parentBlock);
		inode.inodeSize = fBlockSize;
		inode.name = name;
		return inode;
	}

	// Wipes the whole block before writing, so extra small-data entries must be added after this
	// call and are lost when the inode is written again.
	void WriteInode(uint64_t block, const Inode& inode)
	{
		uint64_t base = Offset(block);
		std::vector<uint8_t> zeros(fBlockSize);
		fDisk.Write(base, zeros.data(), zeros.size());
		fDisk.Put32(base + kInMagic1, inode.magic1);
		fDisk.PutRun(base + kInInodeNum, inode.inodeNum);
		fDisk.Put32(base + kInMode, inode.mode);
		fDisk.Put32(base + kInFlags, inode.flags);
		fDisk.PutRun(base + kInParent, inode.parent);
		fDisk.PutRun(base + kInAttributes, inode.attributes);
		fDisk.Put32(base + kInInodeSize, inode.inodeSize);
		// The choice depends on shortLink alone, not on the mode or flags, so a test can combine
		// them freely.
		if (!inode.shortLink.empty()) {
			fDisk.Write(base + kInDirect, inode.shortLink.data(),
				inode.shortLink.size());
		} else {
			for (int i = 0; i < 12; i++)
				fDisk.PutRun(base + kInDirect + 8 * i, inode.direct[i]);
			fDisk.Put64(base + kInMaxDirect, inode.maxDirect);
			fDisk.PutRun(base + kInIndirect, inode.indirect);
			fDisk.Put64(base + kInMaxIndirect, inode.maxIndirect);
			fDisk.PutRun(base + kInDouble, inode.doubleIndirect);
			fDisk.Put64(base + kInMaxDouble, inode.maxDouble);
		}
		// Written after the link target, whose bytes it would overwrite from offset 208 on. With a
		// target of 136 bytes, the first byte of the size decides whether a NUL follows it.
		fDisk.Put64(base + kInSize, inode.size);
		// An empty name writes no entry, which leaves offset 232 free for entries a test places
		// itself.
		if (!inode.name.empty())
			WriteSmallData(block, kInSmallData, 0x43535452,
				std::string(1, '\x13'), inode.name);
	}

	// One small-data entry: type, name size, data size, name, three
	// bytes, data. Returns the offset of the next entry.
	size_t WriteSmallData(uint64_t block, size_t offset, uint32_t type,
		const std::string& name, const std::string& data)
	{
		uint64_t at = Offset(block) + offset;
		fDisk.Put32(at, type);
		fDisk.Put16(at + 4, name.size());
		fDisk.Put16(at + 6, data.size());
		fDisk.Write(at + 8, name.data(), name.size());
		fDisk.Write(at + 8 + name.size() + 3, data.data(), data.size());
		// The 12 is 8 bytes of header, the three after the name and one after the data. Name
		// "\x13" with data "file" at 232 puts the data at 244 and the next entry at 249. The
		// skipped bytes are not written here; they are zero because WriteInode cleared the block.
		return offset + 12 + name.size() + data.size();
	}

	// root and freeNode are byte offsets within the tree's stream, not block numbers.
	void WriteTreeHeader(uint64_t at, uint32_t nodeSize, uint32_t dataType,
		int64_t root, int64_t freeNode, int64_t maximumSize,
		uint32_t magic = 0x69F6C2E8)
	{
		fDisk.Put32(at, magic);
		fDisk.Put32(at + 4, nodeSize);
		fDisk.Put32(at + 8, 1);
		fDisk.Put32(at + 12, dataType);
		fDisk.Put64(at + 16, root);
		fDisk.Put64(at + 24, freeNode);
		fDisk.Put64(at + 32, maximumSize);
	}

	// Does not clear the area or check that the fields fit the node size; the caller has to choose
	// keys that fit.
	void WriteTreeNode(uint64_t at, const TreeNode& node)
	{
		fDisk.Put64(at, node.left);
		fDisk.Put64(at + 8, node.right);
		fDisk.Put64(at + 16, node.overflow);
		size_t keyLength = 0;
		for (const std::string& key : node.keys)
			keyLength += key.size();
		fDisk.Put16(at + 24, node.keys.size());
		fDisk.Put16(at + 26, keyLength);
		// Aligns the table of key ends to 8 bytes counted from the node's start. Keys ".", ".."
		// and "x" total 4 bytes, so the table begins at 32 and holds 1, 3 and 4; the values follow
		// at 38, without alignment of their own.
		uint64_t keyEnds = at + ((28 + keyLength + 7) & ~size_t(7));
		uint64_t values = keyEnds + 2 * node.keys.size();
		size_t end = 0;
		for (size_t i = 0; i < node.keys.size(); i++) {
			fDisk.Write(at + 28 + end, node.keys[i].data(),
				node.keys[i].size());
			// Advanced before it is stored, so each entry is the exclusive end of its key and the
			// start of the next.
			end += node.keys[i].size();
			fDisk.Put16(keyEnds + 2 * i, end);
			if (i < node.values.size())
				fDisk.Put64(values + 8 * i, node.values[i]);
		}
	}

	// A directory whose tree stream lies in one direct run from dataBlock:
	// header at stream offset 0, nodes[i] at (i + 1) * nodeSize.
	Inode WriteDirectory(uint64_t inodeBlock, uint64_t parentBlock,
		const std::string& name, uint64_t dataBlock, uint32_t nodeSize,
		const std::vector<TreeNode>& nodes, int64_t rootOffset = -1,
		uint32_t mode = 0x41ED)
	{
		int64_t streamSize = (nodes.size() + 1) * nodeSize;
		// Rounds up to whole blocks. One node of 1024 bytes plus the header's slot makes 2048
		// bytes: two blocks of 1 KiB, or one of 8 KiB, where maxDirect then exceeds the size.
		uint16_t blocks = (streamSize + fBlockSize - 1) / fBlockSize;
		// A negative rootOffset selects nodes[0], which lies right after the header's slot.
		WriteTreeHeader(Offset(dataBlock), nodeSize, 0,
			rootOffset < 0 ? nodeSize : rootOffset, -1, streamSize);
		for (size_t i = 0; i < nodes.size(); i++)
			WriteTreeNode(Offset(dataBlock) + (i + 1) * nodeSize, nodes[i]);
		Inode inode = NewInode(inodeBlock, mode, parentBlock, name);
		inode.direct[0] = RunOf(dataBlock, blocks);
		inode.maxDirect = int64_t(blocks) * fBlockSize;
		inode.size = streamSize;
		WriteInode(inodeBlock, inode);
		return inode;
	}

	// A regular file with its bytes in one direct run from dataBlock.
	Inode WriteFile(uint64_t inodeBlock, uint64_t parentBlock,
		const std::string& name, uint64_t dataBlock, const std::string& data)
	{
		uint16_t blocks = (data.size() + fBlockSize - 1) / fBlockSize;
		fDisk.Write(Offset(dataBlock), data.data(), data.size());
		Inode inode = NewInode(inodeBlock, 0x81A4, parentBlock, name);
		// Without data the run must stay all zero; RunOf with length 0 would still set a group and
		// start.
		if (blocks > 0)
			inode.direct[0] = RunOf(dataBlock, blocks);
		inode.maxDirect = int64_t(blocks) * fBlockSize;
		inode.size = data.size();
		WriteInode(inodeBlock, inode);
		return inode;
	}

private:
	SparseDisk fDisk;
	uint32_t fBlockSize;
	int32_t fAGShift;
	uint64_t fNumBlocks;
};

// Bytes that differ at every position, so that a read from the wrong
// place shows.
inline std::string
pattern(size_t length, uint32_t seed)
{
	std::string bytes(length, '\0');
	// Adding 1 keeps seed 0 from starting at state 0. Equal seeds repeat the same bytes, and a
	// shorter pattern is a prefix of a longer one.
	uint32_t state = seed * 2654435761u + 1;
	for (size_t i = 0; i < length; i++) {
		state = state * 1103515245u + 12345u;
		// Takes bits 16 to 23, because the low byte of such a generator repeats every 256 steps
		// and would hide reads that are off by a multiple of that.
		bytes[i] = char(state >> 16);
	}
	return bytes;
}

}	// namespace yfstest

#endif
