// The loader's formatter, compared with the host C library on the
// conversions the loader uses.
#include <gtest/gtest.h>

#include <limits.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>

#include <string>

#include <support/status.h>
#include <quelt_names.h>

namespace {

// Formats with both implementations into generous buffers and compares
// text and returned length.
template<typename... Args>
void
expect_like_host(const char* format, Args... args)
{
	char expected[512];
	char actual[512];
	// The fill makes a missing terminator visible, as the comparison would then run on into the X
	// characters.
	memset(actual, 'X', sizeof(actual));
	int expectedLength = snprintf(expected, sizeof(expected), format, args...);
	int actualLength = quelt_snprintf(actual, sizeof(actual), format, args...);
	EXPECT_EQ(actualLength, expectedLength) << "format \"" << format << '"';
	EXPECT_STREQ(actual, expected) << "format \"" << format << '"';
}


// Turns plain arguments into the va_list that quelt_vsnprintf takes, so the tests can call it like
// snprintf.
int
call_vsnprintf(char* buffer, size_t size, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	int length = quelt_vsnprintf(buffer, size, format, args);
	va_end(args);
	return length;
}


// The same bridge for the variant without a size; the caller's buffer must be large enough for the
// whole result.
int
call_vsprintf(char* buffer, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	int length = quelt_vsprintf(buffer, format, args);
	va_end(args);
	return length;
}

}	// namespace


TEST(FormatTest, SignedDecimalLikeHost)
{
	expect_like_host("%d", 0);
	expect_like_host("%d", 42);
	expect_like_host("%d", -42);
	expect_like_host("%i", INT_MAX);
	// INT_MIN has no positive counterpart in an int, so negating it before printing the digits
	// would overflow.
	expect_like_host("%i", INT_MIN);
	expect_like_host("%+d|%+d|%+d", 5, -5, 0);
	expect_like_host("% d|% d|%+ d", 5, -5, 5);
	expect_like_host("%5d|%-5d|%05d|%-05d", 42, 42, -42, -42);
	// Zero with precision zero prints no digits at all, so "%5.0d" gives five blanks.
	expect_like_host("%.3d|%.0d|%.0d|%5.0d", 7, 0, 1, 0);
	// A precision switches off zero padding: 7 with "%08.3d" is five blanks and "007".
	expect_like_host("%08.3d|%+08d|% 08d", 7, 7, 7);
	expect_like_host("%1d|%2d", 12345, -1);
	expect_like_host("%ld|%ld", LONG_MAX, LONG_MIN);
	expect_like_host("%lld|%lld", LLONG_MAX, LLONG_MIN);
	expect_like_host("%hd|%hd", 70000, -32768);
	expect_like_host("%hhd|%hhd|%hhd", 255, 128, -129);
	expect_like_host("%zd|%zd", (ssize_t)-1, (ssize_t)1 << 40);
	expect_like_host("%jd|%td", (intmax_t)INT64_MIN, (ptrdiff_t)-12345);
}


TEST(FormatTest, UnsignedConversionsLikeHost)
{
	expect_like_host("%u|%u|%u", 0u, 1u, UINT_MAX);
	expect_like_host("%lu|%llu", ULONG_MAX, ULLONG_MAX);
	expect_like_host("%x|%X|%x", 0xdeadbeefu, 0xdeadbeefu, 0u);
	// The 0x prefix is left out for zero, so the last conversion prints just "0".
	expect_like_host("%#x|%#X|%#x", 0x1fu, 0x1fu, 0u);
	expect_like_host("%#08x|%#-8x|%08X", 0x1fu, 0x1fu, 0xabcu);
	expect_like_host("%.8x|%#.8x|%#.0x|%.0x", 0x1fu, 0x1fu, 0u, 0u);
	expect_like_host("%lx|%llX", 0x123456789abcdefUL, ULLONG_MAX);
	expect_like_host("%o|%o|%lo", 8u, 0u, ULONG_MAX);
	// The octal prefix is a zero digit that is added only when needed: 8 with "%#.5o" is "00010"
	// without another zero, yet "%#.0o" still prints "0" for zero.
	expect_like_host("%#o|%#o|%#.0o|%#.5o|%#5o", 8u, 0u, 0u, 8u, 8u);
	expect_like_host("%#-8o|%-#08o", 8u, 8u);
	expect_like_host("%hu|%hx|%hhu|%hhx", 70000u, 0x12345u, 300u, 0x1ffu);
	expect_like_host("%zu|%zx", (size_t)-1, (size_t)4096);
	expect_like_host("%ju|%jx", (uintmax_t)UINT64_MAX, (uintmax_t)255);
	expect_like_host("%tx|%tu", (ptrdiff_t)4096, (ptrdiff_t)77);
	expect_like_host("%+u|% u|%+x", 5u, 5u, 5u);
}


TEST(FormatTest, CharactersStringsAndPercentLikeHost)
{
	const char* nullText = nullptr;
	expect_like_host("%c|%c|%3c|%-3c|%03c|", 'a', 'Z', 'b', 'c', 'd');
	expect_like_host("%s|%s|", "text", "");
	expect_like_host("%8s|%-8s|%08s|", "abc", "abc", "abc");
	expect_like_host("%.2s|%.0s|%.10s|%5.1s|", "abc", "abc", "abc", "abc");
	// C does not define %s with a null pointer, so the host library's own output is the measure
	// here, also when a precision cuts it short.
	expect_like_host("%s|%10s|%.3s|%.6s|", nullText, nullText, nullText,
		nullText);
	expect_like_host("100%% of %s", "it");
	expect_like_host("%%%d%%", 3);
	expect_like_host("no conversions%s", "");
}


// The text for %p is left to each C library, so these cases tie the loader to the host's choice
// for null, padding, signs and precision.
TEST(FormatTest, PointersLikeHost)
{
	int object;
	void* pointer = &object;
	void* null = nullptr;
	expect_like_host("%p|%p", pointer, (void*)0x1);
	expect_like_host("%p|%10p|%-10p|%010p", null, null, null, null);
	expect_like_host("%20p|%-20p|%020p", pointer, pointer, pointer);
	expect_like_host("%+p|% p|%.6p", (void*)0x10, (void*)0x10, (void*)0x10);
	expect_like_host("%p", (void*)UINTPTR_MAX);
}


TEST(FormatTest, StarWidthAndPrecisionLikeHost)
{
	// A negative star width means left alignment, so -6 acts like "%-6d". In the next line the
	// precision -1 counts as none, and "%*.*d" with 8, 5 and 42 gives three blanks and "00042".
	expect_like_host("%*d|%-*d|%*d", 6, 42, 6, 42, -6, 42);
	expect_like_host("%.*d|%.*d|%*.*d", 4, 42, -1, 42, 8, 5, 42);
	expect_like_host("%.*s|%*s|%.*s", 2, "abcdef", 4, "ab", -3, "abc");
	expect_like_host("%0*x|%#0*x", 8, 0xabu, 8, 0xabu);
}


TEST(FormatTest, TruncatesAndReportsTheFullLength)
{
	const char* format = "%s-%d-%x";
	char expected[64];
	int fullLength = snprintf(expected, sizeof(expected), format, "abcdef",
		-1234, 0xbeefu);
	ASSERT_GT(fullLength, 0);

	// The full text is "abcdef--1234-beef" with 17 characters, so the sizes run from 0 to 19 and
	// cover no room, every cut, the exact fit of 18 and some spare room.
	for (size_t size = 0; size <= (size_t)fullLength + 2; size++) {
		char buffer[64];
		memset(buffer, '#', sizeof(buffer));
		int length = quelt_snprintf(buffer, size, format, "abcdef", -1234,
			0xbeefu);
		EXPECT_EQ(length, fullLength) << "size " << size;
		// With size zero not even a terminator may be written.
		if (size == 0) {
			EXPECT_EQ(buffer[0], '#');
			continue;
		}
		// One byte is reserved for the terminator: size 5 keeps "abcd" and puts the null at index
		// 4.
		size_t kept = std::min(size - 1, (size_t)fullLength);
		EXPECT_EQ(std::string(buffer, kept), std::string(expected, kept))
			<< "size " << size;
		EXPECT_EQ(buffer[kept], '\0') << "size " << size;
		// Nothing behind the buffer is touched.
		for (size_t i = size; i < sizeof(buffer); i++)
			ASSERT_EQ(buffer[i], '#') << "size " << size << " index " << i;
	}

	// Size zero allows a null buffer: a way to measure the result.
	EXPECT_EQ(quelt_snprintf(nullptr, 0, format, "abcdef", -1234, 0xbeefu),
		fullLength);
}


TEST(FormatTest, HugeWidthIsCountedWithoutBeingWritten)
{
	char buffer[8];
	// Eight bytes take seven blanks and the terminator, while the returned length still counts the
	// full width.
	EXPECT_EQ(quelt_snprintf(buffer, sizeof(buffer), "%100000000d", 5),
		100000000);
	EXPECT_STREQ(buffer, "       ");
	EXPECT_EQ(quelt_snprintf(buffer, sizeof(buffer), "%-*s|", 100000000, "ab"),
		100000001);
	EXPECT_STREQ(buffer, "ab     ");

	// A result longer than an int can count is an overflow.
	quelt_errno = 0;
	// The width alone reaches INT_MAX and the second number adds one more character. The call
	// fails, but the buffer still holds the terminated start of the text.
	EXPECT_EQ(quelt_snprintf(buffer, sizeof(buffer), "%*d%d", INT_MAX, 1, 2),
		-1);
	EXPECT_EQ(quelt_errno, STATUS_BUFFER_OVERFLOW);
	EXPECT_STREQ(buffer, "       ");
}


TEST(FormatTest, VariantsShareTheFormatter)
{
	char buffer[64];
	char expected[64];
	snprintf(expected, sizeof(expected), "%s %05d %#x", "v", 42, 255u);

	// The buffer is refilled before each variant, so none can pass on the text the previous one
	// left.
	memset(buffer, 'X', sizeof(buffer));
	EXPECT_EQ(call_vsnprintf(buffer, sizeof(buffer), "%s %05d %#x", "v", 42,
		255u), (int)strlen(expected));
	EXPECT_STREQ(buffer, expected);

	memset(buffer, 'X', sizeof(buffer));
	EXPECT_EQ(quelt_sprintf(buffer, "%s %05d %#x", "v", 42, 255u),
		(int)strlen(expected));
	EXPECT_STREQ(buffer, expected);

	memset(buffer, 'X', sizeof(buffer));
	EXPECT_EQ(call_vsprintf(buffer, "%s %05d %#x", "v", 42, 255u),
		(int)strlen(expected));
	EXPECT_STREQ(buffer, expected);
}


TEST(FormatTest, UnsupportedConversionsAreShownLiterally)
{
	struct Case {
		const char* format;
		const char* expected;
	};
	// The whole sequence is echoed, including flags, width and length letters, and also when the
	// format ends in the middle of it. The calls pass no arguments, so none may be fetched for
	// these conversions.
	const Case kCases[] = {
		{ "a%qb", "a%qb" },
		{ "%-5yz", "%-5yz" },
		{ "%f", "%f" },
		{ "end%", "end%" },
		{ "end%-0", "end%-0" },
		{ "%llq", "%llq" },
	};
	for (const Case& testCase : kCases) {
		char buffer[32];
		int length = quelt_snprintf(buffer, sizeof(buffer), testCase.format);
		EXPECT_STREQ(buffer, testCase.expected) << testCase.format;
		EXPECT_EQ(length, (int)strlen(testCase.expected)) << testCase.format;
	}

	// %n never writes through its argument.
	int target = 77;
	char buffer[32];
	// The length of 4 counts "a%nb" as plain text.
	EXPECT_EQ(quelt_snprintf(buffer, sizeof(buffer), "a%nb", &target), 4);
	EXPECT_STREQ(buffer, "a%nb");
	EXPECT_EQ(target, 77);
}
