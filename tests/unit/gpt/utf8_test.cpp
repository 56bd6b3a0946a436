// Conversion of GPT names from UTF-16 to UTF-8.
#include <gtest/gtest.h>

#include <string>

#include <partitioning_systems/gpt_utf8.h>


namespace {

// Each case converts one UTF-16 name into a buffer of targetSize bytes, which includes the NUL,
// and compares the text and the returned count. The buffer is larger than any targetSize and
// prefilled, so a write past the limit shows. Two further tests cover a zero-sized target and a
// source without a terminator.
struct Utf8Case {
	const char* what;
	std::u16string source;
	size_t targetSize;
	std::string expected;
};

// The NUL case passes its length, as the literal would otherwise end at the NUL. Split literals
// keep a following digit or letter out of the hex escape.
const Utf8Case kCases[] = {
	{"ascii", u"EFI system", 32, "EFI system"},
	{"two-byte", u"Caf\u00e9", 32, "Caf\xc3\xa9"},
	{"three-byte", u"\u20ac1", 32, "\xe2\x82\xac" "1"},
	{"surrogate pair", u"a\U0001F600b", 32, "a\xf0\x9f\x98\x80" "b"},
	{"stops at NUL", std::u16string(u"ab\0cd", 5), 32, "ab"},
	{"unpaired high surrogate ends", u"ab\xd800x", 32, "ab"},
	{"lone low surrogate ends", u"ab\xdc00x", 32, "ab"},
	{"high surrogate at the end", u"ab\xd83d", 32, "ab"},
	{"cut keeps one byte for NUL", u"abcdef", 4, "abc"},
	// 36 two-byte characters into 32 bytes: 15 whole ones (30 bytes).
	{"cut on a character boundary", std::u16string(36, u'\u00e9'), 32,
		[] { std::string s; for (int i = 0; i < 15; i++) s += "\xc3\xa9";
			return s; }()},
	// Three-byte characters: 10 fit in 31 bytes.
	{"three-byte cut", std::u16string(36, u'\u4e2d'), 32,
		[] { std::string s; for (int i = 0; i < 10; i++) s += "\xe4\xb8\xad";
			return s; }()},
	{"pair does not fit", u"ab\U0001F600", 6, "ab"},
	{"only the terminator", u"abc", 1, ""},
};

}	// namespace


TEST(GptUtf8, Cases)
{
	for (const Utf8Case& c : kCases) {
		char target[64];
		memset(target, 'x', sizeof(target));
		size_t written = to_utf8((const uint16*)c.source.data(),
			c.source.size(), target, c.targetSize);
		EXPECT_EQ(std::string(target), c.expected) << c.what;
		// The count includes the NUL.
		EXPECT_EQ(written, c.expected.size() + 1) << c.what;
		// Nothing is written beyond the target.
		EXPECT_EQ(target[c.targetSize], 'x') << c.what;
	}
}


TEST(GptUtf8, ZeroSizedTargetIsUntouched)
{
	// Without room for even the NUL, the result is 0.
	char target = 'x';
	EXPECT_EQ(to_utf8((const uint16*)u"abc", 3, &target, 0), 0u);
	EXPECT_EQ(target, 'x');
}


TEST(GptUtf8, SourceLengthLimitsTheRead)
{
	// No terminator within the source: exactly sourceLength units are used.
	char16_t source[4] = {u'a', u'b', u'c', u'd'};
	char target[16];
	// Three characters plus the NUL make 4; the fourth unit is ignored.
	EXPECT_EQ(to_utf8((const uint16*)source, 3, target, sizeof(target)), 4u);
	EXPECT_STREQ(target, "abc");
}
