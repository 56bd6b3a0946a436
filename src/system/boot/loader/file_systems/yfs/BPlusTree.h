// The B+tree of a YFS directory: header and node checks, key comparison,
// lookup by name and the iterator behind readdir. Read-only.
#ifndef YFS_BPLUSTREE_H
#define YFS_BPLUSTREE_H

#include <util/DoublyLinkedList.h>

#include "Stream.h"

namespace YFS {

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
	// The current leaf's block, kept between steps: a directory listing
	// reads each leaf once, not once per entry.
	CachedNode fLeaf;
};

}	// namespace YFS

#endif
