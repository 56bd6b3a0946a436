// Sorting and binary search on element sizes that take the word-wise and
// the byte-wise swap paths.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>
#include <quelt_names.h>

namespace {

// A record whose size is no multiple of a word; the key is its first int,
// the rest identifies the element so lost or duplicated ones show up.
struct Odd {
	int32_t key;
	// The first four bytes hold the element's index; the others stay zero.
	uint8_t tag[7];
};

// Compares instead of subtracting, because left - right can overflow for values far apart.
int
compare_ints(const void* a, const void* b)
{
	int left = *(const int*)a;
	int right = *(const int*)b;
	return left < right ? -1 : left > right ? 1 : 0;
}

// The records are placed at odd addresses, where reading the key through an int pointer would be a
// misaligned access. memcpy works at any address.
int
compare_odd(const void* a, const void* b)
{
	int32_t left;
	int32_t right;
	memcpy(&left, a, sizeof(left));
	memcpy(&right, b, sizeof(right));
	return left < right ? -1 : left > right ? 1 : 0;
}

// A 64-bit difference cut down to int would lose its upper half: 1 << 32 and 0 would seem equal.
int
compare_words(const void* a, const void* b)
{
	uint64_t left = *(const uint64_t*)a;
	uint64_t right = *(const uint64_t*)b;
	return left < right ? -1 : left > right ? 1 : 0;
}

std::vector<std::vector<int>>
int_inputs()
{
	// The fixed seed gives the same inputs on every run, so a failure can be repeated.
	std::mt19937 random(1234);
	std::vector<std::vector<int>> inputs = { {}, { 5 }, { 2, 1 }, { 1, 2 },
		{ 3, 3, 3, 3 }, { 1, 2, 3, 4, 5, 6, 7 }, { 7, 6, 5, 4, 3, 2, 1 } };
	// Values are drawn from fewer numbers than there are elements, which forces duplicates. For
	// count 10 they are random() % 6 - 2, that is -2 to 3.
	for (size_t count : { 3, 10, 100, 1000, 5001 }) {
		std::vector<int> values(count);
		for (int& value : values)
			value = (int)(random() % (count / 2 + 1)) - (int)(count / 4);
		inputs.push_back(values);
	}
	return inputs;
}

}	// namespace


TEST(QsortTest, SortsIntsLikeStdSort)
{
	for (std::vector<int> values : int_inputs()) {
		std::vector<int> expected = values;
		std::sort(expected.begin(), expected.end());
		// The first input is empty, so this also covers a count of 0, where data() may be null.
		quelt_qsort(values.data(), values.size(), sizeof(int), compare_ints);
		EXPECT_EQ(values, expected) << "count " << values.size();
	}
}


TEST(QsortTest, SortsWordsAndOddSizedRecordsKeepingEveryElement)
{
	std::mt19937_64 random(99);

	std::vector<uint64_t> words(777);
	for (uint64_t& word : words)
		word = random();
	std::vector<uint64_t> expectedWords = words;
	std::sort(expectedWords.begin(), expectedWords.end());
	quelt_qsort(words.data(), words.size(), sizeof(uint64_t), compare_words);
	EXPECT_EQ(words, expectedWords);

	// Packed into a byte array so the records sit at odd addresses.
	const size_t kCount = 513;
	std::vector<uint8_t> bytes(1 + kCount * sizeof(Odd));
	std::vector<std::pair<int32_t, uint32_t>> expected;
	for (size_t i = 0; i < kCount; i++) {
		Odd record = {};
		// Keys run from -25 to 24. With 513 records many keys are equal, and the id in the tag
		// tells those records apart.
		record.key = (int32_t)(random() % 50) - 25;
		uint32_t id = (uint32_t)i;
		memcpy(record.tag, &id, sizeof(id));
		memcpy(bytes.data() + 1 + i * sizeof(Odd), &record, sizeof(Odd));
		expected.push_back({ record.key, id });
	}
	quelt_qsort(bytes.data() + 1, kCount, sizeof(Odd), compare_odd);

	std::vector<std::pair<int32_t, uint32_t>> actual;
	for (size_t i = 0; i < kCount; i++) {
		Odd record;
		memcpy(&record, bytes.data() + 1 + i * sizeof(Odd), sizeof(Odd));
		uint32_t id;
		memcpy(&id, record.tag, sizeof(id));
		// Just the keys have to ascend. The sort need not be stable, so ids of equal keys may come
		// in any order.
		if (i > 0) {
			ASSERT_LE(actual.back().first, record.key) << "index " << i;
		}
		actual.push_back({ record.key, id });
	}
	// Sorting both lists by key and id removes the freedom among equal keys. They then match
	// exactly if no record was lost, doubled or torn apart.
	std::sort(actual.begin(), actual.end());
	std::sort(expected.begin(), expected.end());
	EXPECT_EQ(actual, expected);
	// The byte in front of the array still has its initial value, so nothing was written before
	// the first record.
	EXPECT_EQ(bytes[0], 0);
}


TEST(QsortTest, BinarySearchFindsPresentAndRejectsAbsentKeys)
{
	for (size_t count : { 0, 1, 2, 3, 8, 100 }) {
		std::vector<int> values;
		for (size_t i = 0; i < count; i++)
			values.push_back((int)(i * 2));

		// The keys run past both ends and through the gaps. For count 3 the values are 0, 2, 4 and
		// the keys -3 to 8: key 4 is found at index 2, while 5 and 6 are absent.
		for (int key = -3; key <= (int)(count * 2) + 2; key++) {
			int* found = (int*)quelt_bsearch(&key, values.data(), count,
				sizeof(int), compare_ints);
			// The test for key >= 0 is needed because -2 is even too.
			if (key >= 0 && key % 2 == 0 && key < (int)(count * 2)) {
				ASSERT_NE(found, nullptr) << count << ' ' << key;
				EXPECT_EQ(found - values.data(), key / 2);
			} else
				EXPECT_EQ(found, nullptr) << count << ' ' << key;
		}
	}
}
