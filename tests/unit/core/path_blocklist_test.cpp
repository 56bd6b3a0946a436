/*
 * Checks how blocked paths are stored, joined and grown, and how a list of them treats order and
 * duplicates. The fixture sets up the loader heap before each test. Single-path tests look at the
 * text, length and capacity of one BlockedPath, while the list test changes a PathBlocklist and
 * reads it back from the head through paths_of().
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boot/volume/PathBlocklist.h>
#include <boot/memory/heap.h>
#include <boot/stage2.h>

namespace {

class PathBlocklistTest : public ::testing::Test {
protected:
	void SetUp() override { ASSERT_EQ(heap_init(&fArgs), 0); }

	stage2_args fArgs = {};
};

std::vector<std::string>
paths_of(const PathBlocklist& list)
{
	std::vector<std::string> paths;
	for (BlockedPath* path = list.Head(); path != nullptr;
			path = PathBlocklist::GetNext(path))
		paths.push_back(path->Path());
	return paths;
}

}	// namespace


TEST_F(PathBlocklistTest, SetToDropsOneTrailingSlash)
{
	struct { const char* in; const char* out; } cases[] = {
		{"add-ons/kernel/", "add-ons/kernel"},
		{"add-ons//", "add-ons/"},
		{"lib", "lib"},
		{"/", ""},
		{"", ""},
	};
	for (const auto& c : cases) {
		BlockedPath path;
		ASSERT_TRUE(path.SetTo(c.in));
		EXPECT_STREQ(path.Path(), c.out) << c.in;
		EXPECT_EQ(path.Length(), strlen(c.out));
	}
}


TEST_F(PathBlocklistTest, AppendJoinsComponents)
{
	BlockedPath path;
	ASSERT_TRUE(path.Append("add-ons"));
	EXPECT_STREQ(path.Path(), "add-ons");
	// The trailing slash is dropped, and the empty and "/" components after it add neither text
	// nor separator, so "drivers" follows exactly one slash.
	ASSERT_TRUE(path.Append("kernel/"));
	ASSERT_TRUE(path.Append(""));
	ASSERT_TRUE(path.Append("/"));
	ASSERT_TRUE(path.Append("drivers"));
	EXPECT_STREQ(path.Path(), "add-ons/kernel/drivers");
}


TEST_F(PathBlocklistTest, AppendKeepsTheTextWhenTheBufferGrows)
{
	BlockedPath path;
	std::string expected;
	for (int i = 0; i < 8; i++) {
		std::string component = "component" + std::to_string(i);
		ASSERT_TRUE(path.Append(component.c_str()));
		expected += (expected.empty() ? "" : "/") + component;
		ASSERT_STREQ(path.Path(), expected.c_str()) << i;
		EXPECT_EQ(path.Length(), expected.size());
		// Strictly greater, because the terminating null needs a byte too.
		EXPECT_GT(path.Capacity(), expected.size());
	}
	// 87 characters: 32, then doubled to 64 and 128.
	EXPECT_EQ(path.Capacity(), 128u);
}


TEST_F(PathBlocklistTest, ResizeGrowsCapacity)
{
	BlockedPath path;
	ASSERT_TRUE(path.SetTo("abcde"));
	EXPECT_EQ(path.Capacity(), 32u);
	ASSERT_TRUE(path.SetTo(std::string(40, 'x').c_str()));
	EXPECT_EQ(path.Capacity(), 64u);
	// An empty text gives the buffer up: the capacity drops to 0, not to the minimum of 32.
	ASSERT_TRUE(path.SetTo(""));
	EXPECT_EQ(path.Capacity(), 0u);
}


TEST_F(PathBlocklistTest, ListKeepsUniqueTextsMostRecentFirst)
{
	PathBlocklist list;
	ASSERT_TRUE(list.Add("a"));
	ASSERT_TRUE(list.Add("b"));
	// A duplicate succeeds but keeps its old place; moving it to the front would give c, a, b.
	ASSERT_TRUE(list.Add("a"));
	ASSERT_TRUE(list.Add("c"));
	EXPECT_EQ(paths_of(list), (std::vector<std::string>{"c", "b", "a"}));

	// Not normalised: "b/" is stored as "b", a second element of that text.
	ASSERT_TRUE(list.Add("b/"));
	EXPECT_EQ(paths_of(list).size(), 4u);

	list.Remove("missing");
	EXPECT_EQ(paths_of(list).size(), 4u);
	// The list is now b, c, b, a. One call takes out the first match and leaves the older "b".
	list.Remove("b");
	EXPECT_EQ(paths_of(list), (std::vector<std::string>{"c", "b", "a"}));
	EXPECT_TRUE(list.Contains("a"));
	list.MakeEmpty();
	EXPECT_FALSE(list.Contains("a"));
	EXPECT_EQ(list.Head(), nullptr);
}
