// Text to integer conversion, compared with the host C library; the
// loader reports range errors as STATUS_RANGE in its own errno.
#include <gtest/gtest.h>

#include <errno.h>
#include <limits.h>
#include <stdlib.h>

#include <support/status.h>
#include <quelt_names.h>

namespace {

// Each of these texts is converted in six bases by four function pairs, once by the host and once
// by the loader. expect_like_host() compares the value, the stop position and the range error,
// reading errno for one side and quelt_errno for the other. The remaining tests cover what that
// comparison leaves out: bases outside the valid set, a null end pointer, the atoi forms and
// absolute values.
const char* const kInputs[] = { "0", "1", "-1", "+17", "  \t\n42xyz", "z",
	"", "   ", "-", "+", "0x", "0x1f", "0X1F", "-0x10", "0xg", "017", "09",
	"0", "  -0", "1010", "zz", "ZZ", "9223372036854775807",
	"9223372036854775808", "-9223372036854775808", "-9223372036854775809",
	"18446744073709551615", "18446744073709551616", "-18446744073709551615",
	"99999999999999999999999999 tail", "-99999999999999999999999999",
	"0x7fffffffffffffff", "0xffffffffffffffff", "0x10000000000000000",
	"7fffffffffffffff", "1y2", "- 5", "0x-5" };
// Base 0 takes the base from the prefix: "0x1f" is 31, "017" is 15, and "09" stops after the 0.
const int kBases[] = { 0, 2, 8, 10, 16, 36 };


// Runs one conversion of both libraries and compares value, end position
// and whether a range error was reported.
template<typename Result>
void
expect_like_host(const char* name, const char* text, int base,
	Result (*loader)(const char*, char**, int),
	Result (*host)(const char*, char**, int))
{
	char* hostEnd = nullptr;
	char* loaderEnd = nullptr;
	// A successful conversion does not reset errno, so an error left by the previous pair would be
	// taken for one of this pair.
	errno = 0;
	quelt_errno = 0;
	Result expected = host(text, &hostEnd, base);
	// Read at once, before another call can change errno.
	bool hostRange = errno == ERANGE;
	Result actual = loader(text, &loaderEnd, base);
	EXPECT_EQ(actual, expected) << name << " \"" << text << "\" " << base;
	EXPECT_EQ(loaderEnd - text, hostEnd - text)
		<< name << " \"" << text << "\" " << base;
	EXPECT_EQ(quelt_errno, hostRange ? STATUS_RANGE : 0)
		<< name << " \"" << text << "\" " << base;
}

}	// namespace


TEST(NumberTest, ConversionsLikeHost)
{
	for (const char* text : kInputs) {
		for (int base : kBases) {
			expect_like_host("strtol", text, base, quelt_strtol, strtol);
			expect_like_host("strtoul", text, base, quelt_strtoul, strtoul);
			expect_like_host("strtoll", text, base, quelt_strtoll, strtoll);
			expect_like_host("strtoull", text, base, quelt_strtoull,
				strtoull);
		}
	}
}


TEST(NumberTest, InvalidBaseConsumesNothing)
{
	const char* text = "123";
	// Valid bases are 0 and 2 to 36, so 1 and 37 are the nearest wrong ones.
	for (int base : { -1, 1, 37, 100 }) {
		char* end = nullptr;
		quelt_errno = 0;
		EXPECT_EQ(quelt_strtol(text, &end, base), 0);
		EXPECT_EQ(end, text);
		EXPECT_EQ(quelt_errno, STATUS_BAD_VALUE) << base;
		// Cleared again, or the error of the first conversion would satisfy the check of the
		// second.
		quelt_errno = 0;
		EXPECT_EQ(quelt_strtoull(text, &end, base), 0u);
		EXPECT_EQ(quelt_errno, STATUS_BAD_VALUE) << base;
	}
}


TEST(NumberTest, NullEndPointerAndShortcuts)
{
	EXPECT_EQ(quelt_strtol("-77", nullptr, 10), -77);
	EXPECT_EQ(quelt_strtoul("ff", nullptr, 16), 255u);
	// The texts stay within int, since the host's atoi is undefined beyond it. "0x10" gives 0
	// because base 10 stops at the x.
	for (const char* text : { "0", "-12", " 42abc", "2147483647",
			"-2147483648", "x", "0x10" }) {
		EXPECT_EQ(quelt_atoi(text), atoi(text)) << text;
		EXPECT_EQ(quelt_atol(text), atol(text)) << text;
	}
}


TEST(NumberTest, AbsoluteValues)
{
	for (int value : { 0, 1, -1, 12345, -12345, INT_MAX, INT_MIN + 1 })
		EXPECT_EQ(quelt_abs(value), abs(value)) << value;
	// The low 32 bits of -(1L << 40) are zero, so a detour through int would return 0.
	for (long value : { 0L, -1L, LONG_MAX, LONG_MIN + 1, -(1L << 40) })
		EXPECT_EQ(quelt_labs(value), labs(value)) << value;
	// No positive counterpart: stays as it is rather than overflowing.
	EXPECT_EQ(quelt_abs(INT_MIN), INT_MIN);
	EXPECT_EQ(quelt_labs(LONG_MIN), LONG_MIN);
}
