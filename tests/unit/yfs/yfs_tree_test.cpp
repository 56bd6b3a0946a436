// YFS B+trees: header and node checks, lookups through inner nodes,
// enumeration, cycles that must end, long keys, duplicates, key order.
#include "yfs/yfs_test_fixture.h"

#include <functional>

using namespace yfstest;

namespace {

const uint64_t kDirBlock = 400;
const uint64_t kDirTree = 410;
// Damage cases write to this offset plus a field offset. The tree header fills the first node's
// worth of bytes, so with 1024-byte nodes the first real node starts at kTreeAt + 1024.
const uint64_t kTreeAt = kDirTree * kBlockSize;	// byte offset of the stream

class YfsTreeTest : public YfsTest {
protected:
	void SetUp() override
	{
		YfsTest::SetUp();
		WriteRoot({{"d", kDirBlock}});
	}

	// Node offsets follow from the position in the vector: index 0 lies at nodeSize, index 1 at 2
	// * nodeSize. Tests that leave root at -1 put their root node first; the others pass its byte
	// offset.
	void WriteDir(const std::vector<TreeNode>& nodes, uint32_t nodeSize = 1024,
		uint32_t mode = 0x41ED, int64_t root = -1)
	{
		fImage.WriteDirectory(kDirBlock, kRootBlock, "d", kDirTree, nodeSize,
			nodes, root, mode);
	}

	// The directory "d" (kept until the test ends).
	YFS::Directory* Dir()
	{
		// Dropping the volume forces a new mount, so damage written to the image since the last
		// call is seen. The pointer from an earlier call must not be used after this, as fDir
		// gives up the old node.
		fVolume.reset();
		fDir.reset(new NodeReference(Lookup("d")));
		return static_cast<YFS::Directory*>(fDir->get());
	}

	// Every key a forward traversal yields, until it stops.
	std::vector<std::string> Keys(YFS::TreeIterator& iterator,
		status_t* _end = nullptr, uint16_t maxLength = 257)
	{
		std::vector<std::string> keys;
		char key[300];
		uint16 length;
		off_t value;
		status_t status;
		// The status is fetched before the cap is tested. A traversal that would not end stops
		// after 1000 keys with STATUS_OK in *_end, which then fails the caller's check on the end
		// status instead of hanging the test.
		while ((status = iterator.GetNextEntry(key, &length, maxLength,
				&value)) == STATUS_OK && keys.size() < 1000)
			keys.push_back(std::string(key, length));
		if (_end != nullptr)
			*_end = status;
		return keys;
	}

	std::unique_ptr<NodeReference> fDir;

	void TearDown() override
	{
		// The node belongs to a mounted volume, so the reference is given up before the base class
		// cleans up.
		fDir.reset();
		YfsTest::TearDown();
	}
};

// Builds a leaf in which the values follow from the keys, so a test can predict what a lookup
// returns. Keys are stored in the order given and must already be sorted. The overflow link keeps
// its default, which is what sets a leaf apart from the inner nodes built below.
TreeNode
Leaf(std::vector<std::string> keys, int64_t left = -1, int64_t right = -1)
{
	TreeNode node;
	node.keys = keys;
	for (size_t i = 0; i < keys.size(); i++)
		node.values.push_back(1000 + keys[i].size() * 100 + keys[i][0]);
	node.left = left;
	node.right = right;
	return node;
}

// Must stay the same formula as in Leaf(). For "b" it gives 1000 + 1 * 100 + 98 = 1198.
int64_t
ValueOf(const std::string& key)
{
	return 1000 + key.size() * 100 + key[0];
}

}	// namespace

TEST_F(YfsTreeTest, ThreeLevelsLookupAndEnumeration)
{
	// Node offsets are (index + 1) * 1024. Leaves 1..5, the middle one
	// empty; inner nodes 6 and 7; root 8.
	std::vector<TreeNode> nodes(8);
	nodes[0] = Leaf({".", "..", "a"}, -1, 2048);
	nodes[1] = Leaf({"b", "c"}, 1024, 3072);
	nodes[2] = Leaf({}, 2048, 4096);
	nodes[3] = Leaf({"d", "\xc3\xa9t\xc3\xa9"}, 3072, 5120);
	nodes[4] = Leaf({"\xff\xfe"}, 4096, -1);
	// An inner key is the upper bound of the child in its value, and overflow leads to everything
	// greater. Here keys up to "a" go to the leaf at 1024 and the rest to 2048. A lookup of "bb"
	// gets there through the root's "c" and misses between "b" and "c".
	nodes[5].keys = {"a"};
	nodes[5].values = {1024};
	nodes[5].overflow = 2048;
	nodes[5].right = 7168;
	// A lookup of "d" exceeds the root's "c" and follows overflow to this node at 7168. "d" is
	// greater than "c" but below the byte 0xc3, so the second value leads to the leaf at 4096.
	nodes[6].keys = {"c", "\xc3\xa9t\xc3\xa9"};
	nodes[6].values = {3072, 4096};
	nodes[6].overflow = 5120;
	nodes[6].left = 6144;
	nodes[7].keys = {"c"};
	nodes[7].values = {6144};
	nodes[7].overflow = 7168;
	// The root is the last node, index 7, hence (7 + 1) * 1024 = 8192.
	WriteDir(nodes, 1024, 0x41ED, 8192);

	YFS::Directory* dir = Dir();
	ASSERT_NE(dir, nullptr);
	YFS::BPlusTree& tree = dir->Tree();
	ASSERT_EQ(tree.InitCheck(), STATUS_OK);
	for (const char* key : {".", "..", "a", "b", "c", "d",
			"\xc3\xa9t\xc3\xa9", "\xff\xfe"}) {
		SCOPED_TRACE(key);
		off_t value = 0;
		EXPECT_EQ(tree.Find((const uint8*)key, strlen(key), &value),
			STATUS_OK);
		EXPECT_EQ(value, ValueOf(key));
	}
	// The misses fall in different places: between two keys of a leaf, between ".." and "a", below
	// a key starting with 0xc3, on a mere prefix of a stored key, and behind the last key of the
	// tree.
	for (const char* key : {"bb", "0", "z", "\xc3", "\xff\xff"}) {
		off_t value;
		EXPECT_EQ(tree.Find((const uint8*)key, strlen(key), &value),
			STATUS_ENTRY_NOT_FOUND) << key;
	}
	off_t value;
	// An empty or null key is a caller's error and must be told apart from a key that is just
	// absent.
	EXPECT_EQ(tree.Find((const uint8*)"", 0, &value), STATUS_BAD_VALUE);
	EXPECT_EQ(tree.Find(nullptr, 1, &value), STATUS_BAD_VALUE);

	YFS::TreeIterator iterator(&tree);
	status_t end;
	// The empty leaf at 3072 lies between "c" and "d", so the walk has to step over a leaf without
	// keys instead of taking it for the end.
	std::vector<std::string> expected = {".", "..", "a", "b", "c", "d",
		"\xc3\xa9t\xc3\xa9", "\xff\xfe"};
	EXPECT_EQ(Keys(iterator, &end), expected);
	EXPECT_EQ(end, STATUS_ENTRY_NOT_FOUND);
	char key[300];
	uint16 length;
	// Asking again at the end must give the same answer and not start over.
	EXPECT_EQ(iterator.GetNextEntry(key, &length, 257, &value),
		STATUS_ENTRY_NOT_FOUND);

	// Backwards from the end, and again forwards after a rewind.
	YFS::TreeIterator backwards(&tree);
	std::vector<std::string> reversed;
	while (backwards.Traverse(-1, key, &length, 257, &value) == STATUS_OK)
		reversed.push_back(std::string(key, length));
	EXPECT_EQ(reversed, std::vector<std::string>(expected.rbegin(),
		expected.rend()));
	iterator.Rewind();
	EXPECT_EQ(Keys(iterator), expected);
	// A stopped iterator reports the interruption, which differs from the end of the tree even
	// though the keys were used up before.
	iterator.Stop();
	EXPECT_EQ(iterator.GetNextEntry(key, &length, 257, &value),
		STATUS_INTERRUPTED);
}

namespace {

// The damage is done to the raw disk after a valid tree was written, so a case changes a single
// field and leaves the rest intact.
struct HeaderCase {
	const char* what;
	std::function<void(SparseDisk&)> damage;
	status_t expected;
};

// Offsets below 1024 hit the tree header, those from 1024 on the root node. The valid tree is a
// header and one leaf, 2048 bytes long, so a root of 2048 lies just behind it. The root of -1024
// is aligned, so a check for alignment alone would let it pass.
const HeaderCase kRefusedHeaders[] = {
	{"magic", [](SparseDisk& d) { d.Put32(kTreeAt, 0x69F6C2E9); },
		STATUS_BAD_DATA},
	{"node size 0", [](SparseDisk& d) { d.Put32(kTreeAt + 4, 0); },
		STATUS_BAD_DATA},
	{"node size 32", [](SparseDisk& d) { d.Put32(kTreeAt + 4, 32); },
		STATUS_BAD_DATA},
	{"node size 768", [](SparseDisk& d) { d.Put32(kTreeAt + 4, 768); },
		STATUS_BAD_DATA},
	{"node size above block", [](SparseDisk& d) {
		// 2048 is a power of two like the valid sizes, so it has to be refused for exceeding the
		// block.
		d.Put32(kTreeAt + 4, 2048); }, STATUS_BAD_DATA},
	{"root 0", [](SparseDisk& d) { d.Put64(kTreeAt + 16, 0); },
		STATUS_BAD_DATA},
	{"root negative", [](SparseDisk& d) { d.Put64(kTreeAt + 16, -1024); },
		STATUS_BAD_DATA},
	{"root unaligned", [](SparseDisk& d) { d.Put64(kTreeAt + 16, 1000); },
		STATUS_BAD_DATA},
	{"root past the end", [](SparseDisk& d) { d.Put64(kTreeAt + 16, 2048); },
		STATUS_BAD_DATA},
	{"free pointer 0", [](SparseDisk& d) { d.Put64(kTreeAt + 24, 0); },
		STATUS_BAD_DATA},
	{"free pointer past", [](SparseDisk& d) { d.Put64(kTreeAt + 24, 4096); },
		STATUS_BAD_DATA},
	{"maximum size small", [](SparseDisk& d) { d.Put64(kTreeAt + 32, 512); },
		STATUS_BAD_DATA},
	{"data type", [](SparseDisk& d) { d.Put32(kTreeAt + 12, 7); },
		STATUS_BAD_TYPE},
	{"root link", [](SparseDisk& d) { d.Put64(kTreeAt + 1024 + 8, 5000); },
		STATUS_BAD_DATA},
	{"root overflow link", [](SparseDisk& d) {
		d.Put64(kTreeAt + 1024 + 16, -5); }, STATUS_BAD_DATA},
	{"root key count", [](SparseDisk& d) { d.Put16(kTreeAt + 1024 + 24, 100); },
		STATUS_BAD_DATA},
	{"root key length", [](SparseDisk& d) {
		// The node header takes 28 bytes, and 28 + 1000 exceeds the 1024-byte node. The key count
		// of 100 above fails likewise: 100 two-byte end offsets and 100 eight-byte values need
		// 1000 bytes before the header and the key data are counted.
		d.Put16(kTreeAt + 1024 + 26, 1000); }, STATUS_BAD_DATA},
};

}	// namespace

TEST_F(YfsTreeTest, RefusedHeadersLeaveNoNodeSizeBehind)
{
	for (const HeaderCase& testCase : kRefusedHeaders) {
		SCOPED_TRACE(testCase.what);
		// The tree is written anew for each case, so that damage does not add up.
		WriteDir({Leaf({".", "..", "x"})});
		testCase.damage(fImage.Disk());
		// The damage is in the stream and not in the inode, so the directory node is still handed
		// out. The tree's own InitCheck() carries the reason for the refusal.
		YFS::Directory* dir = Dir();
		ASSERT_NE(dir, nullptr);
		EXPECT_EQ(dir->Tree().InitCheck(), testCase.expected);
		EXPECT_EQ(dir->LookupDontTraverse("x"), nullptr);
		void* cookie;
		// Opening works on a broken tree; the failure shows with the first read. IsEmpty() then
		// answers true, so that answer alone does not prove a readable, empty directory.
		ASSERT_EQ(dir->Open(&cookie, 0), STATUS_OK);
		char name[256];
		EXPECT_EQ(dir->GetNextEntry(cookie, name, sizeof(name)), STATUS_ERROR);
		EXPECT_TRUE(dir->IsEmpty());
		dir->Close(cookie);
	}
}

TEST_F(YfsTreeTest, ModeOfTheTreesOwner)
{
	// An index directory's type bits must match the key type.
	WriteDir({Leaf({".", ".."})}, 1024, 0x20000000 | 0x1000000);
	EXPECT_EQ(Dir()->Tree().InitCheck(), STATUS_OK);
	// The leaf is the same as before, so the refusal comes from the changed bit in the owner's
	// mode.
	WriteDir({Leaf({".", ".."})}, 1024, 0x20000000 | 0x2000000);
	EXPECT_EQ(Dir()->Tree().InitCheck(), STATUS_BAD_TYPE);

	// A stream that is no directory has no tree.
	YFS::Volume* volume = Mount();
	// The stream holds a well-formed tree, which leaves its mode 0x81A4 as the reason for the
	// refusal.
	fImage.WriteDirectory(500, kRootBlock, "f", 510, 1024, {Leaf({"."})}, -1,
		0x81A4);
	YFS::Stream stream(*volume, 500);
	YFS::BPlusTree tree(&stream);
	EXPECT_EQ(tree.InitCheck(), STATUS_BAD_TYPE);
	YFS::Stream blockDevice(*volume, 500);
	// The mode is changed in memory after loading. The block device type 0x6000 contains the
	// directory bit 0x4000, so testing that bit alone would take it for a directory; the whole
	// type field has to be compared.
	blockDevice.mode = 0x61B0;
	EXPECT_EQ(YFS::BPlusTree(&blockDevice).InitCheck(), STATUS_BAD_TYPE);
	EXPECT_EQ(YFS::BPlusTree(nullptr).InitCheck(), STATUS_BAD_VALUE);
	off_t value;
	// A tree without a stream has to refuse a lookup with an error instead of reading through it.
	EXPECT_EQ(YFS::BPlusTree().Find((const uint8*)"x", 1, &value),
		STATUS_ERROR);
}

TEST_F(YfsTreeTest, SmallNodesShareABlock)
{
	// Offsets are multiples of 512 here: leaves at 512 and 1024, root at 1536. The header shares
	// its block with the first leaf, so a node's place inside its block matters.
	std::vector<TreeNode> nodes = {Leaf({".", "..", "a"}, -1, 1024),
		Leaf({"b"}, 512, -1), TreeNode()};
	nodes[2].keys = {"a"};
	nodes[2].values = {512};
	nodes[2].overflow = 1024;
	WriteDir(nodes, 512, 0x41ED, 1536);
	YFS::Directory* dir = Dir();
	ASSERT_EQ(dir->Tree().InitCheck(), STATUS_OK);
	YFS::TreeIterator iterator(&dir->Tree());
	EXPECT_EQ(Keys(iterator), (std::vector<std::string>{".", "..", "a", "b"}));
	// The key is found, but its value 1000 + 100 + 98 is made up by Leaf(), so the lookup fails
	// when it comes to the inode.
	NodeReference missing(dir->LookupDontTraverse("b"));
	EXPECT_EQ(missing.get(), nullptr);	// value 1198 holds no inode
}

TEST_F(YfsTreeTest, CyclesEnd)
{
	// Inner nodes 1 and 2 point at each other; node 3 at itself.
	std::vector<TreeNode> nodes(4);
	// Value and overflow name the same child, so "a", which is below "m", and "z", which is above
	// it, both enter the cycle 1024, 2048, 1024. The leaf at 4096 cannot be reached.
	nodes[0].keys = {"m"};
	nodes[0].values = {2048};
	nodes[0].overflow = 2048;
	nodes[1].keys = {"m"};
	nodes[1].values = {1024};
	nodes[1].overflow = 1024;
	nodes[2].keys = {"m"};
	nodes[2].values = {3072};
	nodes[2].overflow = 3072;
	nodes[3] = Leaf({".", "..", "a"});
	WriteDir(nodes);

	YFS::Directory* dir = Dir();
	// The links are aligned and lie inside the stream, so the check at opening accepts them. The
	// cycle shows itself during the descent.
	ASSERT_EQ(dir->Tree().InitCheck(), STATUS_OK);
	off_t value;
	EXPECT_EQ(dir->Tree().Find((const uint8*)"a", 1, &value), STATUS_ERROR);
	EXPECT_EQ(dir->Tree().Find((const uint8*)"z", 1, &value), STATUS_ERROR);
	YFS::TreeIterator iterator(&dir->Tree());
	EXPECT_EQ(iterator.Goto(YFS::TreeIterator::kBeginning), STATUS_ERROR);
	EXPECT_EQ(iterator.Goto(YFS::TreeIterator::kEnd), STATUS_ERROR);

	// With the root at 3072 the descent meets the node that is its own child, the shortest
	// possible cycle.
	WriteDir(nodes, 1024, 0x41ED, 3072);
	dir = Dir();
	EXPECT_EQ(dir->Tree().Find((const uint8*)"a", 1, &value), STATUS_ERROR);

	// Leaves linked in a ring, with and without keys, also in a tree that
	// claims a terabyte (a directory larger than its volume is refused;
	// the largest the volume allows is walked): the walk ends whatever the
	// sizes say.
	for (int variant = 0; variant < 4; variant++) {
		// Bit 0 of the variant empties the middle leaf, bit 1 inflates the sizes, so variant 3
		// does both. Without keys the walk has nothing to return while it circles, and must end
		// inside a single call.
		bool empty = variant & 1;
		bool huge = variant & 2;
		SCOPED_TRACE(variant);
		// The third leaf, at 3072, links right to 2048 again, so the second and third leaf form
		// the ring and the first leads into it.
		std::vector<TreeNode> ring = {Leaf({".", "..", "a"}, -1, 2048),
			Leaf(empty ? std::vector<std::string>{}
				: std::vector<std::string>{"b"}, 1024, 3072),
			Leaf({}, 2048, 2048)};
		WriteDir(ring);
		if (huge) {
			// The size is claimed twice, in the tree header and in the inode. The inode's claim is
			// then lowered to the size of the volume, while the header keeps its terabyte, so the
			// header's size cannot serve as a useful bound for the walk.
			fImage.Disk().Put64(kTreeAt + 32, 1LL << 40);
			fImage.Disk().Put64(fImage.Offset(kDirBlock) + 208, 1LL << 40);
			EXPECT_EQ(Dir(), nullptr);
			fImage.Disk().Put64(fImage.Offset(kDirBlock) + 208,
				yfstest::kNumBlocks * yfstest::kBlockSize);
		}
		ASSERT_NE(Dir(), nullptr);
		YFS::TreeIterator walk(&Dir()->Tree());
		status_t end;
		std::vector<std::string> keys = Keys(walk, &end);
		EXPECT_EQ(end, STATUS_BAD_DATA);
		// The bound is loose because "b" may be returned more than once before the ring is
		// noticed.
		EXPECT_LT(keys.size(), 10u);
	}
}

TEST_F(YfsTreeTest, BrokenKeysAndSiblings)
{
	// The keys are 1, 2, 3 and 1 bytes long, so their end offsets are 1, 3, 6 and 7. The key data
	// ends at 28 + 7 = 35, rounded up to 40, and the two-byte entry of key 2 lies at 40 + 2 * 2.
	WriteDir({Leaf({".", "..", "abc", "d"})});
	// Key 2 would end past the key data (7 bytes; end offsets at 40).
	fImage.Disk().Put16(kTreeAt + 1024 + 40 + 4, 12);
	YFS::Directory* dir = Dir();
	off_t value;
	EXPECT_EQ(dir->Tree().Find((const uint8*)"abc", 3, &value),
		STATUS_BAD_DATA);
	YFS::TreeIterator iterator(&dir->Tree());
	status_t end;
	// Keys in front of the broken one are still returned; the error comes when the walk reaches
	// it.
	EXPECT_EQ(Keys(iterator, &end), (std::vector<std::string>{".", ".."}));
	EXPECT_EQ(end, STATUS_BAD_DATA);

	// A leaf whose right link leads to an inner node.
	std::vector<TreeNode> nodes = {Leaf({".", ".."}, -1, 2048), TreeNode()};
	// The overflow link makes this an inner node. Its value is the offset of a child, which must
	// not be returned as an entry's value.
	nodes[1].keys = {"z"};
	nodes[1].values = {1024};
	nodes[1].overflow = 1024;
	WriteDir(nodes);
	YFS::TreeIterator sibling(&Dir()->Tree());
	EXPECT_EQ(Keys(sibling, &end).size(), 2u);
	EXPECT_EQ(end, STATUS_BAD_DATA);
}

TEST_F(YfsTreeTest, LongestKeys)
{
	// A shorter key sorts before a longer one that it begins, so the order is k255, k256, "b".
	const std::string k255(255, 'a'), k256(256, 'a');
	WriteDir({Leaf({".", "..", k255, k256, "b"})});
	YFS::Directory* dir = Dir();
	YFS::BPlusTree& tree = dir->Tree();
	off_t value;
	EXPECT_EQ(tree.Find((const uint8*)k256.data(), 256, &value), STATUS_OK);
	EXPECT_EQ(value, ValueOf(k256));
	std::string k257(257, 'a');
	// 256 bytes is the last length accepted. A longer key is refused for its length and not
	// reported as missing.
	EXPECT_EQ(tree.Find((const uint8*)k257.data(), 257, &value),
		STATUS_NAME_TOO_LONG);

	// The iterator never cuts a key: it refuses and stays in place.
	YFS::TreeIterator iterator(&tree);
	char key[300];
	uint16 length;
	// The limit includes the terminating null: k255 needs exactly 256 bytes and still fits, k256
	// needs 257.
	for (int i = 0; i < 3; i++)
		ASSERT_EQ(iterator.GetNextEntry(key, &length, 256, &value), STATUS_OK);
	EXPECT_EQ(length, 255);
	EXPECT_EQ(iterator.GetNextEntry(key, &length, 256, &value),
		STATUS_BUFFER_OVERFLOW);
	EXPECT_EQ(iterator.GetNextEntry(key, &length, 256, &value),
		STATUS_BUFFER_OVERFLOW);
	// The key refused twice now comes out whole, which proves that the refusals did not move the
	// iterator.
	EXPECT_EQ(iterator.GetNextEntry(key, &length, 257, &value), STATUS_OK);
	EXPECT_EQ(std::string(key), k256);

	YFS::TreeIterator small(&tree);
	status_t end;
	EXPECT_EQ(Keys(small, &end, 255).size(), 2u);
	EXPECT_EQ(end, STATUS_BUFFER_OVERFLOW);

	// readdir's 256-byte buffer: the 256-byte name is left out, not cut
	// (a cut one would be returned twice here); a larger buffer gets all.
	for (size_t bufferSize : {256, 1024}) {
		SCOPED_TRACE(bufferSize);
		void* cookie;
		ASSERT_EQ(dir->Open(&cookie, 0), STATUS_OK);
		std::vector<std::string> names;
		char name[1024];
		while (dir->GetNextEntry(cookie, name, bufferSize) == STATUS_OK)
			names.push_back(name);
		dir->Close(cookie);
		// Unlike the tree iterator, the directory goes on after a 256-byte name that does not fit,
		// so "b" still follows.
		std::vector<std::string> expected = {".", "..", k255, "b"};
		if (bufferSize > 256)
			expected.insert(expected.begin() + 3, k256);
		EXPECT_EQ(names, expected);
	}
	void* cookie;
	ASSERT_EQ(dir->Open(&cookie, 0), STATUS_OK);
	char name[256];
	EXPECT_EQ(dir->GetNextEntry(cookie, name, 100), STATUS_OK);
	EXPECT_EQ(dir->GetNextEntry(cookie, name, 100), STATUS_OK);
	// A name of 255 bytes is not left out when the buffer is too small: the caller gets an error,
	// since a larger buffer would do.
	EXPECT_EQ(dir->GetNextEntry(cookie, name, 100), STATUS_BUFFER_OVERFLOW);
	dir->Close(cookie);
}

// The two highest bits of a value tell its kind: 3 for a fragment, 2 for a chain of duplicate
// nodes, 0 for a plain value. As nodes lie at multiples of 1024, the low bits of the offset are
// free for the fragment's index, so 2048 | 1 is fragment 1 of the node at 2048.
TEST_F(YfsTreeTest, Duplicates)
{
	// Node 2 holds fragments (fragment 1 used), nodes 3 and 4 a chain of
	// duplicate nodes. Nodes lie at multiples of 1024 as the values need.
	const uint64_t kFragment = (3ULL << 62) | 2048 | 1;
	const uint64_t kChain = (2ULL << 62) | 3072;
	TreeNode leaf = Leaf({"k1", "k2", "k3", "k4"});
	leaf.values = {int64_t(kFragment), int64_t(kChain), 77,
		int64_t((3ULL << 62) | 2048 | 5)};
	// The three blank nodes reserve the space at 2048, 3072 and 4096, which the raw writes below
	// fill with duplicates.
	WriteDir({leaf, TreeNode(), TreeNode(), TreeNode()}, 1024,
		0x41ED | 0x80000);
	SparseDisk& disk = fImage.Disk();
	// Fragments are 64 bytes long, a count and room for seven values, so fragment 1 starts 64
	// bytes into its node. The count of 9 in fragment 5 is therefore too large.
	uint64_t fragment = kTreeAt + 2048 + 64;
	disk.Put64(fragment, 3);
	for (int i = 0; i < 3; i++)
		disk.Put64(fragment + 8 + 8 * i, 11 + i);
	disk.Put64(kTreeAt + 2048 + 5 * 64, 9);	// more than a fragment holds
	uint64_t first = kTreeAt + 3072;
	// A duplicate node starts with its left and right links, then the count and the values. The
	// chain runs from 3072 to 4096 and holds 2 + 1 values.
	disk.Put64(first, -1);
	disk.Put64(first + 8, 4096);
	disk.Put64(first + 16, 2);
	disk.Put64(first + 24, 21);
	disk.Put64(first + 32, 22);
	uint64_t second = kTreeAt + 4096;
	disk.Put64(second, 3072);
	disk.Put64(second + 8, -1);
	disk.Put64(second + 16, 1);
	disk.Put64(second + 24, 23);

	YFS::Directory* dir = Dir();
	YFS::BPlusTree& tree = dir->Tree();
	ASSERT_EQ(tree.InitCheck(), STATUS_OK);
	EXPECT_TRUE(tree.AllowsDuplicates());
	off_t value;
	// A single-value lookup is refused for the tree as a whole, even though "k3" has just one
	// plain value.
	EXPECT_EQ(tree.Find((const uint8*)"k3", 2, &value), STATUS_BAD_TYPE);

	YFS::TreeIterator iterator(&tree);
	struct Step {
		std::string key;
		off_t value;
		uint16 duplicate;
	};
	// The last number is 0 for a key with one value, 1 for the first of several and 2 for those
	// that follow. It stays 2 across the step from one duplicate node to the next.
	std::vector<Step> expected = {{"k1", 11, 1}, {"k1", 12, 2}, {"k1", 13, 2},
		{"k2", 21, 1}, {"k2", 22, 2}, {"k2", 23, 2}, {"k3", 77, 0}};
	char key[300] = "";
	uint16 length;
	for (const Step& step : expected) {
		SCOPED_TRACE(step.value);
		// 99 is none of the expected results, so an iterator that leaves the argument unset is
		// noticed.
		uint16 duplicate = 99;
		ASSERT_EQ(iterator.GetNextEntry(key, &length, 257, &value, &duplicate),
			STATUS_OK);
		EXPECT_EQ(std::string(key), step.key);
		EXPECT_EQ(value, step.value);
		EXPECT_EQ(duplicate, step.duplicate);
	}
	EXPECT_EQ(iterator.GetNextEntry(key, &length, 257, &value),
		STATUS_BAD_DATA);

	// A chain that points back at itself ends.
	disk.Put64(second + 8, 3072);
	// Dir() mounts again, so the walk starts on a new tree; the earlier tree and iterator must not
	// be used from here on.
	YFS::TreeIterator ring(&Dir()->Tree());
	int count = 0;
	while (ring.GetNextEntry(key, &length, 257, &value) == STATUS_OK
		&& count < 1000)
		count++;
	EXPECT_LT(count, 20);
}

TEST_F(YfsTreeTest, KeyOrder)
{
	using YFS::compareKeys;
	auto i64 = [](int64_t v) { return v; };
	int64_t minus = i64(-5), plus = i64(3);
	uint64_t big = ~0ULL, small = 1;
	// The same four bytes are compared as signed and as unsigned below. -1 is less than 1, but
	// read as unsigned it is 4294967295, and the result turns around.
	int32_t m32 = -1, p32 = 1;
	float fa = -2.5f, fb = 1.0f, fz = 0.0f, fnz = -0.0f;
	double da = -1e300, db = 1e-300;
	EXPECT_EQ(compareKeys(YFS::kTypeString, "ab", 2, "abc", 3), -1);
	EXPECT_EQ(compareKeys(YFS::kTypeString, "abc", 3, "ab", 2), 1);
	EXPECT_EQ(compareKeys(YFS::kTypeString, "ab", 2, "ab", 2), 0);
	// String bytes compare as unsigned: 0xe9 comes after "z", which is 0x7a. With signed
	// characters it would be negative and come first.
	EXPECT_EQ(compareKeys(YFS::kTypeString, "\xe9", 1, "z", 1), 1);
	// A string key ends at its first null byte, even if the given length goes on, so the "x"
	// behind it does not count.
	EXPECT_EQ(compareKeys(YFS::kTypeString, "ab\0x", 4, "ab", 2), 0);
	EXPECT_EQ(compareKeys(YFS::kTypeMimeString, "a", 1, "b", 1), -1);
	EXPECT_EQ(compareKeys(YFS::kTypeInt64, &minus, 8, &plus, 8), -1);
	EXPECT_EQ(compareKeys(YFS::kTypeUInt64, &big, 8, &small, 8), 1);
	EXPECT_EQ(compareKeys(YFS::kTypeInt32, &m32, 4, &p32, 4), -1);
	EXPECT_EQ(compareKeys(YFS::kTypeUInt32, &m32, 4, &p32, 4), 1);
	EXPECT_EQ(compareKeys(YFS::kTypeFloat, &fa, 4, &fb, 4), -1);
	EXPECT_EQ(compareKeys(YFS::kTypeFloat, &fb, 4, &fa, 4), 1);
	// The two zeros differ in their sign bit but are equal as numbers, so comparing the raw bytes
	// would be wrong.
	EXPECT_EQ(compareKeys(YFS::kTypeFloat, &fz, 4, &fnz, 4), 0);
	EXPECT_EQ(compareKeys(YFS::kTypeDouble, &da, 8, &db, 8), -1);
	EXPECT_EQ(compareKeys(YFS::kTypeDouble, &db, 8, &db, 8), 0);
	// A key shorter than its type is not read past its end.
	EXPECT_EQ(compareKeys(YFS::kTypeInt64, "a", 1, &plus, 8), -1);
	// For an unknown type even identical keys do not compare equal, so no lookup can match by
	// accident.
	EXPECT_EQ(compareKeys(0x12345678, "a", 1, "a", 1), -1);
}

TEST_F(YfsTreeTest, EmptinessAndEntriesOfBadInodes)
{
	WriteDir({Leaf({".", ".."})});
	EXPECT_TRUE(Dir()->IsEmpty());
	WriteDir({Leaf({".", "..", "x"})});
	EXPECT_FALSE(Dir()->IsEmpty());
	// The entries are those of the first case; the added mode bit alone makes the directory count
	// as not empty.
	WriteDir({Leaf({".", ".."})}, 1024, 0x41ED | 0x08000000);
	EXPECT_FALSE(Dir()->IsEmpty());
	WriteDir({Leaf({})});
	EXPECT_TRUE(Dir()->IsEmpty());

	// The entry of a busy inode is listed, but cannot be looked up.
	const uint64_t kBusy = 600;
	TreeNode leaf;
	leaf.keys = {".", "..", "busy"};
	// These values name real inodes, unlike those Leaf() makes up, because the nodes are loaded
	// below.
	leaf.values = {int64_t(kDirBlock), int64_t(kRootBlock), int64_t(kBusy)};
	WriteDir({leaf});
	Inode busy = fImage.NewInode(kBusy, 0x81A4, kDirBlock, "busy");
	busy.flags |= 0x20;
	fImage.WriteInode(kBusy, busy);
	YFS::Directory* dir = Dir();
	EXPECT_EQ(dir->LookupDontTraverse("busy"), nullptr);
	NodeReference self(dir->LookupDontTraverse("."));
	ASSERT_NE(self.get(), nullptr);
	EXPECT_EQ(self->Inode(), kDirBlock);
	char name[256];
	EXPECT_EQ(self->GetName(name, sizeof(name)), STATUS_OK);
	// The name comes from the inode and not from the key that was looked up, so "." answers with
	// "d".
	EXPECT_STREQ(name, "d");

	void* cookie;
	ASSERT_EQ(dir->Open(&cookie, 0), STATUS_OK);
	Node* node = nullptr;
	EXPECT_EQ(dir->GetNextNode(cookie, &node), STATUS_OK);
	ASSERT_NE(node, nullptr);
	EXPECT_EQ(node->Inode(), kDirBlock);
	// GetNextNode() hands a reference to the caller, who has to release it.
	node->Release();
	EXPECT_EQ(dir->GetNextNode(cookie, &node), STATUS_OK);
	node->Release();
	// The failure uses up the entry: the next call reports the end instead of trying the busy
	// inode again, so one bad inode cannot hold up a traversal.
	EXPECT_EQ(dir->GetNextNode(cookie, &node), STATUS_ERROR);
	EXPECT_EQ(dir->GetNextNode(cookie, &node), STATUS_ENTRY_NOT_FOUND);
	EXPECT_EQ(dir->Rewind(cookie), STATUS_OK);
	EXPECT_EQ(dir->GetNextEntry(cookie, name, sizeof(name)), STATUS_OK);
	EXPECT_STREQ(name, ".");
	dir->Close(cookie);
}
