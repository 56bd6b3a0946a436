// The splay tree under the heap's free chunks: its key-ordered chain and
// its ceiling search, checked against std::set over random operations.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include <util/SplayTree.h>

namespace {

// Checks SplayTree against std::set, using nodes that the tests own. TestDefinition hands the tree
// each node's key, child links and chain link, so the tree is built from pointers inside the nodes
// themselves. The random test toggles nodes in and out of both containers and compares ceiling
// searches at each step; expect_matches() compares the full contents now and then. Nodes are
// declared before the tree in both tests, so they outlive it.
struct TestNode {
	int key;
	TestNode* left;
	TestNode* right;
	TestNode* next;
};


struct TestDefinition {
	typedef int KeyType;
	typedef TestNode NodeType;

	static int GetKey(const TestNode* node) { return node->key; }
	static TestNode*& GetLeft(TestNode* node) { return node->left; }
	static TestNode*& GetRight(TestNode* node) { return node->right; }
	static TestNode*& GetListLink(TestNode* node) { return node->next; }
	static int Compare(int key, const TestNode* node)
		{ return key < node->key ? -1 : key > node->key ? 1 : 0; }
};

typedef SplayTree<TestDefinition> TestTree;


void
collect_in_order(TestNode* node, std::vector<int>& keys)
{
	if (node == nullptr)
		return;
	collect_in_order(node->left, keys);
	keys.push_back(node->key);
	collect_in_order(node->right, keys);
}


// The chain and the child links are separate pointers, so each is walked on its own; a removal
// could mend one and break the other.
void
expect_matches(const TestTree& tree, const std::set<int>& reference)
{
	std::vector<int> expected(reference.begin(), reference.end());

	std::vector<int> chain;
	for (TestNode* node = tree.Head(); node != nullptr; node = node->next)
		chain.push_back(node->key);
	ASSERT_EQ(chain, expected);

	std::vector<int> inOrder;
	collect_in_order(tree.Root(), inOrder);
	ASSERT_EQ(inOrder, expected);
}

}	// namespace


TEST(SplayTreeTest, RandomInsertRemoveKeepsTreeAndChainOrdered)
{
	std::mt19937 random(1234);
	std::vector<TestNode> nodes(300);
	// Keys run 0, 3, ... 897, leaving gaps for probes to fall into.
	for (size_t i = 0; i < nodes.size(); i++)
		nodes[i].key = (int)i * 3;

	TestTree tree;
	std::set<int> reference;
	for (int step = 0; step < 3000; step++) {
		TestNode& node = nodes[random() % nodes.size()];
		if (reference.count(node.key) == 0) {
			tree.Insert(&node);
			reference.insert(node.key);
		} else {
			ASSERT_EQ(tree.Remove(&node), &node);
			reference.erase(node.key);
		}

		// The remainder is 0 to 903, so probes span -2 to 901 and also land below the smallest key
		// and above the largest.
		int probe = (int)(random() % (nodes.size() * 3 + 4)) - 2;
		auto expected = reference.lower_bound(probe);
		tree.Splay(probe);
		TestNode* found = tree.FindCeiling(probe);
		if (expected == reference.end())
			ASSERT_EQ(found, nullptr) << probe;
		else {
			ASSERT_NE(found, nullptr) << probe;
			ASSERT_EQ(found->key, *expected) << probe;
		}

		if (step % 50 == 0)
			expect_matches(tree, reference);
	}
	expect_matches(tree, reference);
}


TEST(SplayTreeTest, LookupAndRemoveOfMissingKeys)
{
	TestNode nodes[3] = {{10, nullptr, nullptr, nullptr},
		{20, nullptr, nullptr, nullptr}, {30, nullptr, nullptr, nullptr}};
	TestTree tree;
	EXPECT_EQ(tree.RemoveKey(5), nullptr);
	EXPECT_TRUE(tree.IsEmpty());

	for (TestNode& node : nodes)
		tree.Insert(&node);
	EXPECT_EQ(tree.Lookup(20), &nodes[1]);
	// The successful lookup has splayed its node to the root.
	EXPECT_EQ(tree.Root(), &nodes[1]);
	EXPECT_EQ(tree.Lookup(25), nullptr);
	EXPECT_EQ(tree.RemoveKey(25), nullptr);
	EXPECT_EQ(tree.Head(), &nodes[0]);

	EXPECT_EQ(tree.RemoveKey(10), &nodes[0]);
	EXPECT_EQ(tree.Head(), &nodes[1]);
	EXPECT_EQ(tree.FindCeiling(11), &nodes[1]);
	EXPECT_EQ(tree.FindCeiling(31), nullptr);
}
