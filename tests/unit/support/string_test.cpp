// The loader's string functions, compared with the host C library where it
// has the same function, and with the documented results where it has not.
#include <gtest/gtest.h>

#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include <boot/memory/heap.h>
#include <boot/stage2.h>
#include <support/status.h>
#include <quelt_names.h>

namespace {

// Most tests give the same input to a loader function and its host counterpart and compare the
// outcome. Comparison results pass through sign() first, because the C library defines their sign
// but not their size. The copy tests fill both buffers with '#' and compare them whole, which
// exposes stray writes and wrong padding. quelt_strlcpy() and quelt_strlcat() are checked against
// a table instead, and the duplicating functions need heap_init() before their first call.
int
sign(int value)
{
	return value < 0 ? -1 : value > 0 ? 1 : 0;
}

// The pair ending in 0x80 and 0x7f checks that characters compare as unsigned: 0x80 has to sort
// last, though as a signed char it would be negative. The longest text has 11 characters, which
// the 32-byte buffers below rely on.
const char* const kTexts[] = { "", "a", "A", "ab", "abc", "abd", "ABC",
	"aBc", "abc\x80", "abc\x7f", "\xff", "hello world", "Hello World", "x" };

}	// namespace


TEST(StringTest, LengthsLikeHost)
{
	for (const char* text : kTexts) {
		EXPECT_EQ(quelt_strlen(text), strlen(text)) << text;
		// The limit runs to 13, past the longest text, so both the limit and the terminator get to
		// end the count.
		for (size_t max = 0; max < 14; max++)
			EXPECT_EQ(quelt_strnlen(text, max), strnlen(text, max)) << text;
	}

	// strnlen never reads beyond maxLength.
	char unterminated[3] = { 'a', 'b', 'c' };
	EXPECT_EQ(quelt_strnlen(unterminated, sizeof(unterminated)), 3u);
}


TEST(StringTest, ComparisonsOrderLikeHost)
{
	for (const char* a : kTexts) {
		for (const char* b : kTexts) {
			EXPECT_EQ(sign(quelt_strcmp(a, b)), sign(strcmp(a, b)))
				<< '"' << a << "\" \"" << b << '"';
			EXPECT_EQ(sign(quelt_strcasecmp(a, b)), sign(strcasecmp(a, b)))
				<< '"' << a << "\" \"" << b << '"';
			// Length 0 makes any pair equal. "abc" and "abd" are equal up to length 2 and differ
			// from 3 on.
			for (size_t length = 0; length < 6; length++) {
				EXPECT_EQ(sign(quelt_strncmp(a, b, length)),
					sign(strncmp(a, b, length)))
					<< '"' << a << "\" \"" << b << "\" " << length;
				EXPECT_EQ(sign(quelt_strncasecmp(a, b, length)),
					sign(strncasecmp(a, b, length)))
					<< '"' << a << "\" \"" << b << "\" " << length;
			}
		}
	}
}


TEST(StringTest, SearchesLikeHost)
{
	const char* text = "path/to//file.name.txt";
	const char* const kNeedles[] = { "", "/", "//", "file", ".txt", "txt.",
		"path/to//file.name.txt", "path/to//file.name.txt!", "e.n", "q" };
	for (const char* needle : kNeedles) {
		// Both functions search the same text, so equal pointers mean the same position.
		EXPECT_EQ(quelt_strstr(text, needle), strstr(text, needle)) << needle;
		EXPECT_EQ(quelt_strpbrk(text, needle), strpbrk(text, needle))
			<< needle;
		EXPECT_EQ(quelt_strspn(text, needle), strspn(text, needle)) << needle;
		EXPECT_EQ(quelt_strcspn(text, needle), strcspn(text, needle))
			<< needle;
	}
	EXPECT_EQ(quelt_strstr("", ""), strstr("", ""));
	// A partial match just before the real one.
	const char* repeated = "aaab";
	// The attempt at index 0 fails on its third character, and the match starts at index 1. A
	// search that resumed behind the failed part would miss it.
	EXPECT_EQ(quelt_strstr(repeated, "aab"), strstr(repeated, "aab"));

	// Searching for '\0' finds the terminator itself, and 'e' + 256 has to be reduced to 'e'
	// first.
	const int kCharacters[] = { 'p', '/', '.', 't', 'z', '\0', 'e' + 256 };
	for (int c : kCharacters) {
		EXPECT_EQ(quelt_strchr(text, c), strchr(text, c)) << c;
		EXPECT_EQ(quelt_strrchr(text, c), strrchr(text, c)) << c;
	}
}


TEST(StringTest, CopiesLikeHost)
{
	for (const char* source : kTexts) {
		for (size_t length = 0; length < 16; length++) {
			char expected[32];
			char actual[32];
			memset(expected, '#', sizeof(expected));
			memset(actual, '#', sizeof(actual));
			strncpy(expected, source, length);
			EXPECT_EQ(quelt_strncpy(actual, source, length), actual);
			// The result is not always a string: strncpy leaves out the terminator when the source
			// fills the length, and pads with zeros when it is shorter. "ab" with length 5 gives
			// two letters, three zeros and then '#'.
			EXPECT_EQ(memcmp(actual, expected, sizeof(actual)), 0)
				<< source << ' ' << length;

			memset(expected, '#', sizeof(expected));
			memset(actual, '#', sizeof(actual));
			strcpy(expected, "pre");
			strcpy(actual, "pre");
			// Unlike strncpy this does not pad; it adds at most length characters and one
			// terminator.
			strncat(expected, source, length);
			EXPECT_EQ(quelt_strncat(actual, source, length), actual);
			EXPECT_EQ(memcmp(actual, expected, sizeof(actual)), 0)
				<< source << ' ' << length;
		}

		char expected[32];
		char actual[32];
		memset(expected, '#', sizeof(expected));
		memset(actual, '#', sizeof(actual));
		EXPECT_EQ(quelt_strcpy(actual, source), actual);
		strcpy(expected, source);
		EXPECT_EQ(memcmp(actual, expected, sizeof(actual)), 0) << source;
		EXPECT_EQ(quelt_strcat(actual, "+tail"), actual);
		strcat(expected, "+tail");
		EXPECT_EQ(memcmp(actual, expected, sizeof(actual)), 0) << source;
	}
}


TEST(StringTest, BoundedCopyAndAppendTruncateAndReportTheNeededLength)
{
	struct Case {
		const char* initial;	// destination before the call
		const char* source;
		size_t size;
		// The full source length, whatever was cut off.
		size_t copyResult;
		const char* afterCopy;
		// The source length plus the destination's length, the latter counted up to size at most.
		// For "xy" with size 1 that is 1 + 5 = 6, with size 2 it is 2 + 5 = 7.
		size_t appendResult;
		const char* afterAppend;
	};
	// In the row with size 5 the copy keeps four characters, "hell", and the append has room for
	// two after "xy", giving "xyhe".
	const Case kCases[] = {
		{ "xy", "hello", 10, 5, "hello", 7, "xyhello" },
		{ "xy", "hello", 6, 5, "hello", 7, "xyhel" },
		{ "xy", "hello", 5, 5, "hell", 7, "xyhe" },
		{ "xy", "hello", 3, 5, "he", 7, "xy" },
		{ "xy", "hello", 2, 5, "h", 7, "xy" },
		{ "xy", "hello", 1, 5, "", 6, "x" },
		{ "xy", "", 4, 0, "", 2, "xy" },
	};
	for (const Case& testCase : kCases) {
		char buffer[16];
		memset(buffer, '#', sizeof(buffer));
		EXPECT_EQ(quelt_strlcpy(buffer, testCase.source, testCase.size),
			testCase.copyResult);
		EXPECT_STREQ(buffer, testCase.afterCopy);
		// The first byte behind the given size must be untouched.
		EXPECT_EQ(buffer[testCase.size], '#');

		memset(buffer, '#', sizeof(buffer));
		strcpy(buffer, testCase.initial);
		size_t result = quelt_strlcat(buffer, testCase.source, testCase.size);
		EXPECT_EQ(result, testCase.appendResult) << testCase.size;
		// A destination that does not fit the size is not terminated by
		// strlcat; compare only what it may have written.
		EXPECT_EQ(std::string(buffer, strnlen(buffer, testCase.size)),
			std::string(testCase.afterAppend)) << testCase.size;
	}

	// Size 0 writes nothing at all.
	char untouched[4] = { '#', '#', '#', '#' };
	EXPECT_EQ(quelt_strlcpy(untouched, "abc", 0), 3u);
	// The array has no terminator, so the function must not look for one: the destination counts
	// as length 0 and the result is 0 + 3.
	EXPECT_EQ(quelt_strlcat(untouched, "abc", 0), 3u);
	EXPECT_EQ(untouched[0], '#');
}


TEST(StringTest, TokensLikeHost)
{
	const char* const kInputs[] = { "a b  c", "  lead and trail  ", "", "   ",
		"one", ",;mixed,;;delims;" };
	for (const char* input : kInputs) {
		std::vector<std::string> expected;
		std::vector<std::string> actual;
		char hostCopy[64];
		char loaderCopy[64];
		// Tokenizing writes terminators into the text, so each side works on its own copy.
		strcpy(hostCopy, input);
		strcpy(loaderCopy, input);

		char* state = nullptr;
		for (char* token = strtok_r(hostCopy, " ,;", &state); token != nullptr;
				token = strtok_r(nullptr, " ,;", &state))
			expected.push_back(token);
		state = nullptr;
		for (char* token = quelt_strtok_r(loaderCopy, " ,;", &state);
				token != nullptr; token = quelt_strtok_r(nullptr, " ,;", &state))
			actual.push_back(token);
		// Runs of delimiters and those at either end give no empty tokens: ",;mixed,;;delims;"
		// yields just "mixed" and "delims".
		EXPECT_EQ(actual, expected) << '"' << input << '"';

		// Once exhausted, further calls keep returning null.
		EXPECT_EQ(quelt_strtok_r(nullptr, " ,;", &state), nullptr);
	}

	// The delimiters may change between calls.
	char text[] = "key=value;next";
	char* state = nullptr;
	EXPECT_STREQ(quelt_strtok_r(text, "=", &state), "key");
	// With "=" as the delimiter again, this call would return "value;next".
	EXPECT_STREQ(quelt_strtok_r(nullptr, ";", &state), "value");
	EXPECT_STREQ(quelt_strtok_r(nullptr, ";", &state), "next");
	EXPECT_EQ(quelt_strtok_r(nullptr, ";", &state), nullptr);
}


TEST(StringTest, DuplicatesComeFromTheLoaderHeap)
{
	stage2_args args = {};
	// The heap has to be set up before the first duplicate is made; the assertion ends the test if
	// that fails.
	ASSERT_EQ(heap_init(&args), STATUS_OK);

	const char* text = "volume name";
	char* copy = quelt_strdup(text);
	ASSERT_NE(copy, nullptr);
	EXPECT_NE(copy, text);
	EXPECT_STREQ(copy, text);
	// A size other than 0 means the heap knows this chunk. The copy belongs to the caller and goes
	// back through quelt_free().
	EXPECT_NE(heap_chunk_size(copy), 0u);
	quelt_free(copy);

	// The text has 11 characters, so the limits lie below, at and beyond its length. Limit 6 gives
	// "volume", and limit 0 still gives an allocated empty string rather than null.
	const size_t kLimits[] = { 0, 1, 6, 11, 12, 100 };
	for (size_t limit : kLimits) {
		copy = quelt_strndup(text, limit);
		ASSERT_NE(copy, nullptr) << limit;
		EXPECT_EQ(std::string(copy), std::string(text, std::min(limit,
			strlen(text)))) << limit;
		quelt_free(copy);
	}

	// strndup stops at maxLength even without a terminator there.
	const char unterminated[4] = { 'a', 'b', 'c', 'd' };
	copy = quelt_strndup(unterminated, sizeof(unterminated));
	ASSERT_NE(copy, nullptr);
	EXPECT_STREQ(copy, "abcd");
	quelt_free(copy);
}
