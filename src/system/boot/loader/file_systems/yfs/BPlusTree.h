// The B+tree of a YFS directory: header and node checks, key comparison,
// lookup by name and the iterator behind readdir. Read-only.
#ifndef YFS_BPLUSTREE_H
#define YFS_BPLUSTREE_H

#include <util/DoublyLinkedList.h>

#include "Stream.h"

namespace YFS {

static const uint32 kTreeMagic = 0x69F6C2E8;
static const off_t kTreeNull = -1;
static const off_t kTreeFree = -2;
static const size_t kTreeNodeHeaderSize = 28;
// The longest key; a directory entry name can have one byte less.
static const uint16 kMaxKeyLength = 256;
static const size_t kMaxNameLength = 255;
// No valid tree is deeper: every inner node has at least two children.
static const int32 kMaxTreeDepth = 64;

enum {
	kStringType = 0,
	kInt32Type,
	kUInt32Type,
	kInt64Type,
	kUInt64Type,
	kFloatType,
	kDoubleType,
	kLastType = kDoubleType,
};

static const uint32 kTypeString = 0x43535452;	// 'CSTR'
static const uint32 kTypeMimeString = 0x4D494D53;	// 'MIMS'
static const uint32 kTypeInt32 = 0x4C4F4E47;	// 'LONG'
static const uint32 kTypeUInt32 = 0x554C4E47;	// 'ULNG'
static const uint32 kTypeInt64 = 0x4C4C4E47;	// 'LLNG'
static const uint32 kTypeUInt64 = 0x554C4C47;	// 'ULLG'
static const uint32 kTypeFloat = 0x464C4F54;	// 'FLOT'
static const uint32 kTypeDouble = 0x44424C45;	// 'DBLE'

// Duplicate lists: the two top bits of a value, and where the node and
// the fragment index lie in it.
static const uint64 kDuplicateMask = (uint64)3 << 62;
static const uint64 kDuplicateNode = (uint64)2 << 62;
static const uint64 kDuplicateFragment = (uint64)3 << 62;
static const uint64 kDuplicateNodeOffsetMask = 0x3FFFFFFFFFFFFC00ULL;
static const uint64 kDuplicateFragmentMask = 0x3FF;
static const size_t kFragmentSize = 64;
static const int64 kMaxFragmentDuplicates = 7;
static const size_t kDuplicateNodeHeader = 24;

struct bplustree_header {
	uint32 magic;
	uint32 node_size;
	uint32 max_number_of_levels;
	uint32 data_type;
	int64 root_node_pointer;
	int64 free_node_pointer;
	int64 maximum_size;
};

static_assert(sizeof(bplustree_header) == 40, "tree header is 40 bytes");

struct bplustree_node {
	int64 left_link;
	int64 right_link;
	int64 overflow_link;
	uint16 all_key_count;
	uint16 all_key_length;

	bool IsLeaf() const { return overflow_link == kTreeNull; }
	const uint8* Keys() const
		{ return (const uint8*)this + kTreeNodeHeaderSize; }
	const uint8* KeyEnds() const
	{
		return (const uint8*)this
			+ ((kTreeNodeHeaderSize + all_key_length + 7) & ~(size_t)7);
	}
	// Bytes the keys, their end offsets and the values take.
	size_t UsedSize() const
	{
		return ((kTreeNodeHeaderSize + all_key_length + 7) & ~(size_t)7)
			+ 10 * (size_t)all_key_count;
	}
	// Key i, or null when it does not lie inside the key data or is
	// longer than a key may be. Only for nodes that passed the checks.
	const uint8* KeyAt(int32 index, uint16* _length) const;
	off_t ValueAt(int32 index) const;
};

int32 compareKeys(uint32 type, const void* key1, int32 length1,
	const void* key2, int32 length2);

class BPlusTree {
public:
	BPlusTree();
	explicit BPlusTree(Stream* stream);

	status_t SetTo(Stream* stream);
	status_t InitCheck() const { return fStatus; }

	status_t Find(const uint8* key, uint16 keyLength, off_t* value);

	Stream* GetStream() const { return fStream; }
	const bplustree_header& Header() const { return fHeader; }
	int32 NodeSize() const { return fNodeSize; }
	bool AllowsDuplicates() const { return fAllowDuplicates; }
	uint32 KeyType() const;

private:
	friend class CachedNode;
	friend class TreeIterator;

	bool IsValidHeader() const;
	status_t _FindKey(const bplustree_node* node, const uint8* key,
		uint16 keyLength, uint16* _index, off_t* _next) const;

	Stream* fStream;
	bplustree_header fHeader;
	int32 fNodeSize;
	bool fAllowDuplicates;
	status_t fStatus;
};

// One loaded node; the block that holds it stays cached until another
// block is needed.
class CachedNode {
public:
	explicit CachedNode(const BPlusTree* tree);
	~CachedNode();

	const bplustree_header* SetToHeader();
	status_t SetTo(off_t offset, const bplustree_node** _node, bool check);

	off_t BlockNumber() const { return fBlockNumber; }

private:
	CachedNode(const CachedNode&);
	CachedNode& operator=(const CachedNode&);

	const uint8* InternalSetTo(off_t offset, size_t size);
	bool IsValidNode(const bplustree_node* node) const;

	const BPlusTree* fTree;
	const uint8* fNode;
	off_t fOffset;
	off_t fBlockNumber;
	bool fWritable;
	uint8* fBlock;
};

// Detects a cycle in a walk along node links (Brent's method): a node
// offset seen again is found within twice the cycle's length, whatever
// sizes the disk claims.
class CycleGuard {
public:
	void Reset(off_t start) { fSaved = start; fPower = 1; fLength = 0; }
	// False when `next` closes a cycle.
	bool Step(off_t next)
	{
		if (next == fSaved)
			return false;
		if (++fLength == fPower) {
			fSaved = next;
			fPower *= 2;
			fLength = 0;
		}
		return true;
	}

private:
	off_t fSaved = -1;
	int64 fPower = 1;
	int64 fLength = 0;
};

// The cookie of an open directory: a position in the leaves (and inside a
// duplicate list). Walks along sibling and duplicate links end at a cycle.
class TreeIterator : public DoublyLinkedListLinkImpl<TreeIterator> {
public:
	explicit TreeIterator(BPlusTree* tree);

	status_t Goto(int8 to);
	status_t Traverse(int8 direction, void* key, uint16* keyLength,
		uint16 maxLength, off_t* value, uint16* duplicate = nullptr);
	status_t GetNextEntry(void* key, uint16* keyLength, uint16 maxLength,
		off_t* value, uint16* duplicate = nullptr)
		{ return Traverse(1, key, keyLength, maxLength, value, duplicate); }
	void Rewind();
	void Stop() { fTree = nullptr; }

	enum {
		kBeginning = 0,
		kEnd = 1,
	};

private:
	bool NextDuplicate(off_t* value);
	status_t EnterDuplicates(off_t entryValue, off_t* value,
		uint16* duplicate);
	status_t DuplicateArray(const bplustree_node* node, int64* _count,
		const uint8** _values) const;
	void LeaveDuplicates() { fDuplicateNode = kTreeNull; }

	BPlusTree* fTree;
	off_t fCurrentNodeOffset;
	int32 fCurrentKey;
	off_t fDuplicateNode;
	uint16 fDuplicate;
	uint16 fNumDuplicates;
	bool fIsFragment;
	uint16 fFragmentIndex;
	int8 fStepDirection;
	CycleGuard fLeafWalk;
	CycleGuard fDuplicateWalk;
};

}	// namespace YFS

#endif
