// assert() in loader code halts with the expression and its place; on the
// host that is an abort a test or a fuzzer sees.
#include <gtest/gtest.h>

#include "file_systems/yfs/BPlusTree.h"

extern "C" void __assert_failed(const char* expression, const char* file,
	int line);

namespace {

TEST(AssertDeathTest, FailedAssertionPanicsWithExpressionAndPlace)
{
	EXPECT_DEATH(__assert_failed("count > 0", "heap.cpp", 42),
		"assertion failed: count > 0 \\(heap.cpp:42\\)");
}


TEST(AssertDeathTest, LoaderInvariantIsCheckedInTheLoaderBuild)
{
	// A node entry outside the node's keys: only our own code can ask.
	YFS::bplustree_node node = {};
	node.all_key_count = 1;
	EXPECT_DEATH(node.ValueAt(1),
		"assertion failed: index >= 0 && index < all_key_count "
		"\\(.*BPlusTree.cpp:[0-9]+\\)");
}

}	// namespace
