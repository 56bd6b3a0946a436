/*
 * Looks up keys in an on-disk B+tree and walks its leaves in both directions. BPlusTree::SetTo
 * must succeed first: it copies and checks the header, whose node size and total size then bound
 * the offsets that CachedNode accepts. Find descends from the root through _FindKey, while
 * TreeIterator reaches an outer leaf with Goto and follows sibling links and duplicate lists in
 * Traverse. Node pointers point into the single block buffer of a CachedNode, so they last only
 * until that object loads another block or is destroyed.
 */
#include "BPlusTree.h"

#include <assert.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace YFS {

// Indexed by the header's data_type, as is kToMode below, so the two tables must keep the same
// order: data_type 1 means kTypeInt32 here and mode bit 0x2000000 there.
static const uint32 kTypeCodes[] = {
	kTypeString, kTypeInt32, kTypeUInt32, kTypeInt64, kTypeUInt64,
	kTypeFloat, kTypeDouble,
};

// The mode bit an index directory carries for each key type.
static const uint32 kToMode[] = {
	0x1000000, 0x2000000, 0x4000000, 0x200000, 0x400000, 0x800000, 0x40000,
};

static const uint32 kIndexTypeMask = 0x07E40000;

// bplustree_node

const uint8*
bplustree_node::KeyAt(int32 index, uint16* _length) const
{
	if (index < 0 || index >= all_key_count)
		return nullptr;
	// Each 16-bit entry holds the end of a key, and the previous entry is its start. With ends 3
	// and 8, key 1 begins at byte 3 and is 5 bytes long. The entries come from disk, so their
	// order and upper bound are checked before a pointer is made.
	const uint8* ends = KeyEnds();
	uint16 end;
	uint16 start = 0;
	memcpy(&end, ends + 2 * index, sizeof(end));
	if (index > 0)
		memcpy(&start, ends + 2 * (index - 1), sizeof(start));
	if (start > end || end > all_key_length || end - start > kMaxKeyLength)
		return nullptr;
	*_length = end - start;
	return Keys() + start;
}

off_t
bplustree_node::ValueAt(int32 index) const
{
	// Callers only ask for entries of a node whose used size was checked.
	assert(index >= 0 && index < all_key_count);
	off_t value;
	// The 8-byte values follow the 2-byte key ends: with 3 keys, value 1 lies 6 + 8 = 14 bytes
	// after KeyEnds(). Such an address need not be aligned, hence memcpy.
	memcpy(&value, KeyEnds() + 2 * all_key_count + 8 * index, sizeof(value));
	return value;
}

// Key comparison

// The bits of a float or double as an unsigned number in the same order,
// so that no floating-point instruction is needed.
static uint64
sortable_bits(uint64 bits, int width)
{
	uint64 sign = (uint64)1 << (width - 1);
	uint64 mask = width == 64 ? ~(uint64)0 : ((uint64)1 << width) - 1;
	if ((bits & ~sign & mask) == 0)
		return sign;	// -0 and +0 are equal
	// Negative numbers are inverted, because a larger magnitude means a smaller value; positive
	// ones get the sign bit set to land above them. As 32-bit floats, -2, -1 and 1 become
	// 0x3FFFFFFF, 0x407FFFFF and 0xBF800000, with zero at 0x80000000.
	return (bits & sign) != 0 ? ~bits & mask : bits | sign;
}

template<typename T>
static int32
compare_numbers(T a, T b)
{
	return a < b ? -1 : (a > b ? 1 : 0);
}

// Compares bytes as unsigned and treats a NUL as the end of a key, so a stored "a" with a trailing
// NUL equals a plain "a". When the common part matches, the shorter string sorts first: "ab" comes
// before "abc".
static int32
compare_strings(const uint8* key1, int32 length1, const uint8* key2,
	int32 length2)
{
	int32 common = min_c(length1, length2);
	for (int32 i = 0; i < common; i++) {
		if (key1[i] != key2[i])
			return key1[i] < key2[i] ? -1 : 1;
		if (key1[i] == '\0')
			return 0;
	}
	int32 stringLength1 = strnlen((const char*)key1, length1);
	int32 stringLength2 = strnlen((const char*)key2, length2);
	return compare_numbers(stringLength1, stringLength2);
}

int32
compareKeys(uint32 type, const void* _key1, int32 length1, const void* _key2,
	int32 length2)
{
	const uint8* key1 = (const uint8*)_key1;
	const uint8* key2 = (const uint8*)_key2;
	if (type == kTypeString || type == kTypeMimeString)
		return compare_strings(key1, length1, key2, length2);

	int32 width;
	switch (type) {
		case kTypeInt32: case kTypeUInt32: case kTypeFloat: width = 4; break;
		case kTypeInt64: case kTypeUInt64: case kTypeDouble: width = 8; break;
		default: return -1;
	}
	// A key too short for its type is never read past its end.
	if (length1 < width || length2 < width)
		return compare_numbers(length1, length2);

	uint64 a = 0;
	uint64 b = 0;
	memcpy(&a, key1, width);
	memcpy(&b, key2, width);
	switch (type) {
		case kTypeInt32: return compare_numbers((int32)a, (int32)b);
		case kTypeUInt32: return compare_numbers((uint32)a, (uint32)b);
		case kTypeInt64: return compare_numbers((int64)a, (int64)b);
		case kTypeUInt64: return compare_numbers(a, b);
		default:
			return compare_numbers(sortable_bits(a, width * 8),
				sortable_bits(b, width * 8));
	}
}

// CachedNode

CachedNode::CachedNode(const BPlusTree* tree)
	:
	fTree(tree),
	fNode(nullptr),
	fOffset(0),
	fBlockNumber(-1),
	fWritable(false),
	fBlock(nullptr)
{
}

CachedNode::~CachedNode()
{
	free(fBlock);
}

// Loads the block holding [offset, offset + size) of the tree's stream;
// the range must lie inside that one block.
const uint8*
CachedNode::InternalSetTo(off_t offset, size_t size)
{
	fNode = nullptr;
	const Stream* stream = fTree->fStream;
	if (offset < 0 || offset >= stream->Size())
		return nullptr;
	block_run run;
	off_t runOffset;
	if (stream->FindBlockRun(offset, run, runOffset) != STATUS_OK)
		return nullptr;

	Volume& volume = stream->GetVolume();
	uint32 blockSize = volume.BlockSize();
	// FindBlockRun yields the run that contains offset and the stream position where that run
	// starts. With 2048-byte blocks, a run starting at 4096 and offset 5120, within is 1024: the
	// run's first block, byte 1024, where a node of up to 1024 bytes fits.
	off_t within = offset - runOffset;
	off_t blockNumber = volume.ToBlock(run) + (within >> volume.BlockShift());
	size_t inBlock = within & (blockSize - 1);
	if (inBlock + size > blockSize)
		return nullptr;

	if (fBlock == nullptr) {
		fBlock = (uint8*)malloc(blockSize);
		if (fBlock == nullptr)
			return nullptr;
	}
	if (blockNumber != fBlockNumber) {
		// Forget the old block before reading: a failed read may leave the buffer partly
		// overwritten, and the next call must not take it for the cached block.
		fBlockNumber = -1;
		if (volume.ReadAt(volume.ToOffset(blockNumber), fBlock, blockSize)
				!= STATUS_OK) {
			dprintf("yfs: %s:%d: %s\n", "InternalSetTo", __LINE__,
				"error message unavailable");
			return nullptr;
		}
		fBlockNumber = blockNumber;
	}
	fOffset = offset;
	fNode = fBlock + inBlock;
	return fNode;
}

const bplustree_header*
CachedNode::SetToHeader()
{
	if (fTree == nullptr || fTree->fStream == nullptr) {
		dprintf("yfs: %s:%d: %s\n", "SetToHeader", __LINE__,
			"error message unavailable");
		return nullptr;
	}
	return (const bplustree_header*)InternalSetTo(0, sizeof(bplustree_header));
}

static bool
is_valid_link(off_t link, off_t lastNode)
{
	return link == kTreeNull || (link >= 1 && link <= lastNode);
}

bool
CachedNode::IsValidNode(const bplustree_node* node) const
{
	off_t lastNode = fTree->fHeader.maximum_size - fTree->fNodeSize;
	return is_valid_link(node->left_link, lastNode)
		&& is_valid_link(node->right_link, lastNode)
		&& is_valid_link(node->overflow_link, lastNode)
		&& node->UsedSize() <= (size_t)fTree->fNodeSize;
}

// Returns STATUS_OK with a null *_node when the block cannot be loaded, so callers have to test
// both. check is false for duplicate lists, whose bytes are not laid out as keys and values.
status_t
CachedNode::SetTo(off_t offset, const bplustree_node** _node, bool check)
{
	*_node = nullptr;
	if (fTree == nullptr || fTree->fStream == nullptr)
		return STATUS_BAD_VALUE;
	// A tree whose header was refused has no node size to divide by.
	int32 nodeSize = fTree->fNodeSize;
	off_t maximumSize = fTree->fHeader.maximum_size;
	if (nodeSize <= 0 || offset <= 0 || offset % nodeSize != 0
		|| maximumSize < nodeSize || offset > maximumSize - nodeSize)
		return STATUS_BAD_VALUE;

	const bplustree_node* node
		= (const bplustree_node*)InternalSetTo(offset, nodeSize);
	if (node == nullptr)
		return STATUS_OK;
	if (check && !IsValidNode(node)) {
		dprintf("yfs: invalid node [%p] read from offset %lld (block %lld), "
			"inode at %lld\n", node, (long long)offset,
			(long long)fBlockNumber,
			(long long)fTree->fStream->InodeNumber());
		return STATUS_BAD_DATA;
	}
	*_node = node;
	return STATUS_OK;
}

// BPlusTree

BPlusTree::BPlusTree()
	:
	fStream(nullptr),
	fNodeSize(0),
	fAllowDuplicates(false),
	fStatus(STATUS_NO_INIT)
{
	memset(&fHeader, 0, sizeof(fHeader));
}

BPlusTree::BPlusTree(Stream* stream)
	:
	BPlusTree()
{
	SetTo(stream);
}

uint32
BPlusTree::KeyType() const
{
	if (fHeader.data_type > kLastType)
		return 0;
	return kTypeCodes[fHeader.data_type];
}

// Node size first: the pointers are checked against it.
bool
BPlusTree::IsValidHeader() const
{
	const bplustree_header& header = fHeader;
	uint32 blockSize = fStream->GetVolume().BlockSize();
	// A node size that divides the block size keeps an aligned node inside one block, which
	// InternalSetTo requires. For 2048-byte blocks, 1024 can pass and 1536 cannot.
	if (header.magic != kTreeMagic
		|| header.node_size < sizeof(bplustree_header)
		|| header.node_size > blockSize || blockSize % header.node_size != 0)
		return false;
	int64 nodeSize = header.node_size;
	if (header.maximum_size < nodeSize)
		return false;
	int64 lastNode = header.maximum_size - nodeSize;
	if (header.root_node_pointer <= 0
		|| header.root_node_pointer % nodeSize != 0
		|| header.root_node_pointer > lastNode)
		return false;
	return header.free_node_pointer == kTreeNull
		|| (header.free_node_pointer >= 1
			&& header.free_node_pointer <= lastNode);
}

status_t
BPlusTree::SetTo(Stream* stream)
{
	fStream = stream;
	// A zero node size makes CachedNode::SetTo refuse every node, so after a failed header check
	// no node can be read through this tree.
	fNodeSize = 0;
	fAllowDuplicates = false;
	memset(&fHeader, 0, sizeof(fHeader));
	if (stream == nullptr)
		return fStatus = STATUS_BAD_VALUE;

	CachedNode cached(this);
	const bplustree_header* header = cached.SetToHeader();
	if (header == nullptr)
		return fStatus = STATUS_IO_ERROR;
	// Copied, because loading the root below may replace the block that header points into.
	memcpy(&fHeader, header, sizeof(fHeader));

	if (fHeader.maximum_size != stream->Size()) {
		dprintf("B+tree header size %lld doesn't fit file size %lld!\n",
			(long long)fHeader.maximum_size, (long long)stream->Size());
	}
	if (!IsValidHeader())
		return fStatus = STATUS_BAD_DATA;
	fNodeSize = fHeader.node_size;
	if (fHeader.data_type > kLastType)
		return fStatus = STATUS_BAD_TYPE;

	uint32 mode = stream->mode;
	if ((mode & kModeIndexDirectory) != 0
		&& (mode & kIndexTypeMask) != kToMode[fHeader.data_type])
		return fStatus = STATUS_BAD_TYPE;
	if (!is_directory_mode(mode))
		return fStatus = STATUS_BAD_TYPE;
	fAllowDuplicates = (mode & kModeAllowDuplicates) != 0;

	// Loading the root needs fNodeSize and the header in place, so it comes last; a tree whose
	// root is unreadable is not marked usable.
	const bplustree_node* root;
	if (cached.SetTo(fHeader.root_node_pointer, &root, true) != STATUS_OK
		|| root == nullptr)
		return fStatus = STATUS_BAD_DATA;
	return fStatus = STATUS_OK;
}

// Binary search within one node. On a miss, _index is the first larger key and _next its value, or
// the overflow link if no key is larger. With keys b and d, searching c yields index 1 and the
// value of d, searching e index 2 and the overflow link. Find descends into _next or, on a leaf
// hit, returns it. A damaged key gives STATUS_BAD_DATA with both outputs unset.
status_t
BPlusTree::_FindKey(const bplustree_node* node, const uint8* key,
	uint16 keyLength, uint16* _index, off_t* _next) const
{
	int32 count = node->all_key_count;
	if (count == 0) {
		*_index = 0;
		*_next = node->overflow_link;
		return STATUS_ENTRY_NOT_FOUND;
	}
	uint32 type = KeyType();
	int32 first = 0;
	int32 last = count - 1;
	while (first <= last) {
		int32 middle = (first + last) / 2;
		uint16 length;
		const uint8* middleKey = node->KeyAt(middle, &length);
		if (middleKey == nullptr)
			return STATUS_BAD_DATA;
		int32 order = compareKeys(type, key, keyLength, middleKey, length);
		if (order < 0)
			last = middle - 1;
		else if (order > 0)
			first = middle + 1;
		else {
			*_index = middle;
			*_next = node->ValueAt(middle);
			return STATUS_OK;
		}
	}
	*_index = first;
	*_next = first < count ? node->ValueAt(first) : node->overflow_link;
	return STATUS_ENTRY_NOT_FOUND;
}

status_t
BPlusTree::Find(const uint8* key, uint16 keyLength, off_t* value)
{
	if (key == nullptr || keyLength == 0)
		return STATUS_BAD_VALUE;
	if (keyLength > kMaxKeyLength)
		return STATUS_NAME_TOO_LONG;
	// With duplicates, a leaf value may refer to a duplicate list instead of being the value
	// itself, and only TreeIterator resolves that.
	if (fAllowDuplicates)
		return STATUS_BAD_TYPE;
	if (fStatus != STATUS_OK)
		return STATUS_ERROR;

	CachedNode cached(this);
	off_t nodeOffset = fHeader.root_node_pointer;
	// Bounded, so that a cycle of inner nodes ends.
	for (int32 depth = 0; depth < kMaxTreeDepth; depth++) {
		const bplustree_node* node;
		if (cached.SetTo(nodeOffset, &node, true) != STATUS_OK
			|| node == nullptr) {
			dprintf("yfs: b+tree node at %lld could not be loaded, inode "
				"%lld\n", (long long)nodeOffset,
				(long long)fStream->InodeNumber());
			return STATUS_ERROR;
		}
		uint16 index;
		off_t next;
		status_t status = _FindKey(node, key, keyLength, &index, &next);
		if (node->IsLeaf()) {
			if (status == STATUS_OK && value != nullptr)
				*value = next;
			return status;
		}
		// A miss is normal in an inner node, as next still names the child to visit. Bad data
		// leaves next unset, so the descent must stop here.
		if (status == STATUS_BAD_DATA)
			return status;
		if (next == nodeOffset)
			return STATUS_ERROR;
		nodeOffset = next;
	}
	return STATUS_ERROR;
}

// TreeIterator

TreeIterator::TreeIterator(BPlusTree* tree)
	:
	fTree(tree),
	fCurrentNodeOffset(kTreeNull),
	fCurrentKey(0),
	fDuplicateNode(kTreeNull),
	fDuplicate(0),
	fNumDuplicates(0),
	fIsFragment(false),
	fFragmentIndex(0),
	fStepDirection(0),
	fLeaf(tree)
{
}

void
TreeIterator::Rewind()
{
	fCurrentNodeOffset = kTreeNull;
	fCurrentKey = 0;
	LeaveDuplicates();
	fStepDirection = 0;
}

status_t
TreeIterator::Goto(int8 to)
{
	if (fTree == nullptr || fTree->fStream == nullptr)
		return STATUS_BAD_VALUE;
	if (fTree->fStatus != STATUS_OK)
		return STATUS_ERROR;

	CachedNode cached(fTree);
	off_t nodeOffset = fTree->fHeader.root_node_pointer;
	const bplustree_node* node = nullptr;
	for (int32 depth = 0; ; depth++) {
		if (depth >= kMaxTreeDepth
			|| cached.SetTo(nodeOffset, &node, true) != STATUS_OK
			|| node == nullptr) {
			dprintf("yfs: %s fails\n", "Goto");
			return STATUS_ERROR;
		}
		if (node->IsLeaf())
			break;
		off_t next;
		// The first child leads to the leftmost leaf; the overflow link leads to the rightmost,
		// and is also the only child of an inner node without keys.
		if (to == kBeginning && node->all_key_count > 0) {
			if (node->all_key_length > fTree->fNodeSize
				|| node->UsedSize() > (size_t)fTree->fNodeSize)
				return STATUS_ERROR;
			next = node->ValueAt(0);
		} else
			next = node->overflow_link;
		if (next == nodeOffset) {
			dprintf("yfs: %s fails\n", "Goto");
			return STATUS_ERROR;
		}
		nodeOffset = next;
	}

	fCurrentNodeOffset = nodeOffset;
	// One step outside the leaf, so that Traverse's first addition of direction lands on an entry:
	// -1 + 1 gives 0, and with 5 keys 5 - 1 gives 4.
	fCurrentKey = to == kBeginning ? -1 : node->all_key_count;
	LeaveDuplicates();
	fStepDirection = to == kBeginning ? 1 : -1;
	fLeafWalk.Reset(nodeOffset);
	return STATUS_OK;
}

// The count and the values of the duplicate list at fDuplicateNode,
// which must lie inside the node.
status_t
TreeIterator::DuplicateArray(const bplustree_node* node, int64* _count,
	const uint8** _values) const
{
	const uint8* bytes = (const uint8*)node;
	size_t nodeSize = fTree->fNodeSize;
	int64 count;
	// Several fragments share a node, each a count followed by its values, so fragment 2 starts at
	// 2 * kFragmentSize. A full duplicate node has its count at byte 16, capped by the room left
	// after its header.
	if (fIsFragment) {
		size_t offset = kFragmentSize * fFragmentIndex;
		if (offset + kFragmentSize > nodeSize)
			return STATUS_BAD_DATA;
		memcpy(&count, bytes + offset, sizeof(count));
		if (count < 0 || count > kMaxFragmentDuplicates)
			return STATUS_BAD_DATA;
		*_values = bytes + offset + sizeof(int64);
	} else {
		memcpy(&count, bytes + 2 * sizeof(int64), sizeof(count));
		if (count < 0
			|| count > (int64)((nodeSize - kDuplicateNodeHeader) / 8))
			return STATUS_BAD_DATA;
		*_values = bytes + kDuplicateNodeHeader;
	}
	*_count = count;
	return STATUS_OK;
}

// Hands out the next value of the current duplicate list, following the
// right links of duplicate nodes; false once the list is used up.
bool
TreeIterator::NextDuplicate(off_t* value)
{
	CachedNode cached(fTree);
	while (fDuplicateNode != kTreeNull) {
		const bplustree_node* node;
		int64 count;
		const uint8* values;
		if (cached.SetTo(fDuplicateNode, &node, false) != STATUS_OK
			|| node == nullptr
			|| DuplicateArray(node, &count, &values) != STATUS_OK)
			break;
		if (fDuplicate < count) {
			memcpy(value, values + 8 * fDuplicate, sizeof(*value));
			fDuplicate++;
			return true;
		}
		if (fIsFragment || node->right_link == kTreeNull
			|| !fDuplicateWalk.Step(node->right_link))
			break;
		fDuplicateNode = node->right_link;
		fDuplicate = 0;
		fNumDuplicates = 0;
	}
	LeaveDuplicates();
	return false;
}

status_t
TreeIterator::EnterDuplicates(off_t entryValue, off_t* value,
	uint16* duplicate)
{
	// The entry's value packs three things: the kind of list, the fragment's index and the node's
	// offset. The offset starts the cycle guard, so a list that links back to its first node ends.
	fIsFragment = ((uint64)entryValue & kDuplicateMask) == kDuplicateFragment;
	fFragmentIndex = (uint64)entryValue & kDuplicateFragmentMask;
	fDuplicateNode = (uint64)entryValue & kDuplicateNodeOffsetMask;
	fDuplicate = 0;
	fDuplicateWalk.Reset(fDuplicateNode);

	CachedNode cached(fTree);
	const bplustree_node* node;
	int64 count;
	const uint8* values;
	if (cached.SetTo(fDuplicateNode, &node, false) != STATUS_OK
		|| node == nullptr) {
		LeaveDuplicates();
		return STATUS_ERROR;
	}
	if (DuplicateArray(node, &count, &values) != STATUS_OK) {
		LeaveDuplicates();
		return STATUS_BAD_DATA;
	}
	if (count == 0) {
		LeaveDuplicates();
		*value = 0;
		return STATUS_OK;
	}
	memcpy(value, values, sizeof(*value));
	fDuplicate = 1;
	fNumDuplicates = count;
	if (duplicate != nullptr)
		*duplicate = 1;
	return STATUS_OK;
}

// Moves one entry in direction, 1 or -1. duplicate receives 0 for a plain value, 1 for the first
// of a list and 2 for later ones. Reaching the end or a too small buffer leaves the position
// unchanged, so the call can be repeated; after a damaged key the next call continues beyond it.
status_t
TreeIterator::Traverse(int8 direction, void* key, uint16* keyLength,
	uint16 maxLength, off_t* value, uint16* duplicate)
{
	if (fTree == nullptr)
		return STATUS_INTERRUPTED;
	if (direction != 1 && direction != -1)
		return STATUS_BAD_VALUE;
	if (fCurrentNodeOffset == kTreeNull
		&& Goto(direction == 1 ? kBeginning : kEnd) != STATUS_OK)
		return STATUS_ERROR;
	if (fCurrentNodeOffset == kTreeFree)
		return STATUS_ENTRY_NOT_FOUND;
	// Turning round revisits leaves legitimately: without a reset, stepping back to the leaf the
	// guard has saved would look like a cycle.
	if (direction != fStepDirection) {
		fStepDirection = direction;
		fLeafWalk.Reset(fCurrentNodeOffset);
	}

	if (fDuplicateNode != kTreeNull && NextDuplicate(value)) {
		if (duplicate != nullptr)
			*duplicate = 2;
		return STATUS_OK;
	}

	CachedNode& cached = fLeaf;
	const bplustree_node* node;
	if (cached.SetTo(fCurrentNodeOffset, &node, true) != STATUS_OK
		|| node == nullptr)
		return STATUS_ERROR;
	if (duplicate != nullptr)
		*duplicate = 0;

	// The guard is saved along with the position. After a reset, its first step stores the new
	// leaf as fSaved, so a retry of that step without restoring the guard would be refused as a
	// cycle.
	off_t savedOffset = fCurrentNodeOffset;
	int32 savedKey = fCurrentKey;
	CycleGuard savedWalk = fLeafWalk;
	fCurrentKey += direction;
	// A loop, because empty leaves are passed over: with no keys, 0 >= 0 and -1 < 0 both continue
	// to the next sibling.
	while (direction == 1 ? fCurrentKey >= node->all_key_count
			: fCurrentKey < 0) {
		off_t next = direction == 1 ? node->right_link : node->left_link;
		status_t status = STATUS_OK;
		if (next == kTreeNull)
			status = STATUS_ENTRY_NOT_FOUND;
		else if (!fLeafWalk.Step(next))
			status = STATUS_BAD_DATA;
		else if (cached.SetTo(next, &node, true) != STATUS_OK
			|| node == nullptr)
			status = STATUS_ERROR;
		else if (!node->IsLeaf())
			status = STATUS_BAD_DATA;
		if (status != STATUS_OK) {
			fCurrentNodeOffset = savedOffset;
			fCurrentKey = savedKey;
			fLeafWalk = savedWalk;
			return status;
		}
		fCurrentNodeOffset = next;
		fCurrentKey = direction == 1 ? 0 : node->all_key_count - 1;
	}

	uint16 length;
	const uint8* keyData = node->KeyAt(fCurrentKey, &length);
	if (keyData == nullptr)
		return STATUS_BAD_DATA;
	uint32 type = fTree->KeyType();
	// Strings are given a terminating NUL, so a 5-byte name needs a maxLength of 6, while a 4-byte
	// number fits in 4.
	bool isString = type == kTypeString || type == kTypeMimeString;
	// A key is never cut: a cut name may not exist, or may be another's.
	if (isString ? length >= maxLength : length > maxLength) {
		fCurrentNodeOffset = savedOffset;
		fCurrentKey = savedKey;
		fLeafWalk = savedWalk;
		return STATUS_BUFFER_OVERFLOW;
	}
	memcpy(key, keyData, length);
	if (isString)
		((uint8*)key)[length] = '\0';
	*keyLength = length;

	off_t entryValue = node->ValueAt(fCurrentKey);
	uint64 kind = (uint64)entryValue & kDuplicateMask;
	if (kind == kDuplicateNode || kind == kDuplicateFragment)
		return EnterDuplicates(entryValue, value, duplicate);
	*value = entryValue;
	return STATUS_OK;
}

}	// namespace YFS
