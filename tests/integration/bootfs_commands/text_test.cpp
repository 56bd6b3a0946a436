// How bootfs shows raw names: UTF-8 with replacements, hex, JSON literals,
// terminal escapes.
#include <gtest/gtest.h>

#include <string>

#include "text.h"

namespace {

// The UTF-8 bytes of U+FFFD, the replacement character.
static const std::string kReplacement = "\xef\xbf\xbd";

struct LossyCase {
	std::string bytes;
	std::string text;
};


TEST(TextTest, InvalidBytesAreReplacedOneByOne)
{
	// One replacement stands for each bad byte, not for each bad sequence: the three-byte
	// surrogate gives three. The literal before "b" is split because a hex escape would otherwise
	// take in the b as another digit.
	const LossyCase cases[] = {
		{"plain", "plain"},
		{"caf\xc3\xa9", "caf\xc3\xa9"},
		{"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
		{"a\xff" "b", "a" + kReplacement + "b"},
		// Overlong, surrogate, beyond U+10FFFF, cut short.
		{"\xc0\x80", kReplacement + kReplacement},
		{"\xed\xa0\x80", kReplacement + kReplacement + kReplacement},
		{"\xf4\x90\x80\x80", kReplacement + kReplacement + kReplacement
			+ kReplacement},
		{"x\xe2\x82", "x" + kReplacement + kReplacement},
	};
	for (const LossyCase& c : cases)
		EXPECT_EQ(utf8_lossy(c.bytes), c.text) << hex_bytes(c.bytes);
}


TEST(TextTest, JsonAndTerminalForms)
{
	// The explicit length keeps the leading NUL, which would otherwise end the string at once.
	EXPECT_EQ(hex_bytes(std::string("\x00\xff\x10", 3)), "00ff10");
	EXPECT_EQ(json_string("a\"b\\c\nd\x01\x7f"),
		"\"a\\\"b\\\\c\\nd\\u0001\\u007f\"");
	EXPECT_EQ(json_string_or_null(nullptr), "null");
	EXPECT_EQ(display_text("a\\b\tc\xff\xc3\xa9"), "a\\\\b\\x09c\\xff\xc3\xa9");
	// The hex form keeps the byte ff that the lossy text loses.
	EXPECT_EQ(json_path_fields("path", "/\xff"),
		"\"path\": \"/" + kReplacement + "\", \"path_hex\": \"2fff\"");
}

}	// namespace
