/*
 * Turns raw bytes, such as file names, into text for JSON and for the terminal.
 * utf8_sequence_length() decides for both which bytes are valid: JSON strings get U+FFFD for the
 * others, display text a hex escape. Since the replacement loses the original byte,
 * json_path_fields() adds a hex copy of the whole name.
 */
#include "text.h"

#include <stdio.h>

namespace {

// Length of the valid UTF-8 sequence at `index`, or 0 when it is invalid.
size_t
utf8_sequence_length(const std::string& bytes, size_t index)
{
	uint8_t first = bytes[index];
	if (first < 0x80)
		return 1;

	size_t length;
	uint32_t codePoint;
	// 0xc0 and 0xc1 are left out because they could only start overlong forms.
	if (first >= 0xc2 && first <= 0xdf) {
		length = 2;
		codePoint = first & 0x1f;
	} else if (first >= 0xe0 && first <= 0xef) {
		length = 3;
		codePoint = first & 0x0f;
	} else if (first >= 0xf0 && first <= 0xf4) {
		length = 4;
		codePoint = first & 0x07;
	} else
		return 0;

	// A sequence cut off by the end of the string is invalid; this also keeps the loop below
	// within bounds.
	if (index + length > bytes.size())
		return 0;
	for (size_t i = 1; i < length; i++) {
		uint8_t next = bytes[index + i];
		if ((next & 0xc0) != 0x80)
			return 0;
		// Each following byte adds six bits: c3 a9 starts with 3 and becomes 3 * 64 + 41 = 233,
		// U+00E9.
		codePoint = codePoint << 6 | (next & 0x3f);
	}
	// Overlong forms, surrogates and values beyond U+10FFFF are invalid.
	if ((length == 3 && codePoint < 0x800)
		|| (length == 4 && (codePoint < 0x10000 || codePoint > 0x10ffff))
		|| (codePoint >= 0xd800 && codePoint <= 0xdfff))
		return 0;
	return length;
}


std::string
hex_escape(uint8_t byte)
{
	char buffer[8];
	snprintf(buffer, sizeof(buffer), "\\x%02x", byte);
	return buffer;
}

}	// namespace


std::string
utf8_lossy(const std::string& bytes)
{
	std::string result;
	for (size_t i = 0; i < bytes.size();) {
		size_t length = utf8_sequence_length(bytes, i);
		if (length == 0) {
			result += "\xef\xbf\xbd";
			// Moves on by one byte only, so a valid character right after a bad byte is still
			// found.
			i++;
		} else {
			result.append(bytes, i, length);
			i += length;
		}
	}
	return result;
}


std::string
hex_bytes(const std::string& bytes)
{
	static const char kDigits[] = "0123456789abcdef";
	std::string result;
	// The byte must be unsigned: a negative char would shift to a negative index.
	for (unsigned char byte : bytes) {
		result += kDigits[byte >> 4];
		result += kDigits[byte & 0xf];
	}
	return result;
}


std::string
json_string(const std::string& bytes)
{
	std::string text = utf8_lossy(bytes);
	std::string result = "\"";
	for (unsigned char c : text) {
		switch (c) {
			case '"':
				result += "\\\"";
				break;
			case '\\':
				result += "\\\\";
				break;
			case '\n':
				result += "\\n";
				break;
			case '\t':
				result += "\\t";
				break;
			case '\r':
				result += "\\r";
				break;
			default:
				if (c < 0x20 || c == 0x7f) {
					char buffer[8];
					snprintf(buffer, sizeof(buffer), "\\u%04x", c);
					result += buffer;
				} else
					result += (char)c;
		}
	}
	return result + "\"";
}


std::string
json_string_or_null(const char* text)
{
	// A null pointer gives the bare word null, distinct from a quoted empty string.
	return text != nullptr ? json_string(text) : "null";
}


std::string
display_text(const std::string& bytes)
{
	std::string result;
	for (size_t i = 0; i < bytes.size();) {
		uint8_t byte = bytes[i];
		size_t length = utf8_sequence_length(bytes, i);
		// The backslash is doubled so that a name holding the four characters \x41 cannot be
		// mistaken for an escaped byte.
		if (length == 0 || byte < 0x20 || byte == 0x7f || byte == '\\') {
			result += byte == '\\' ? std::string("\\\\") : hex_escape(byte);
			i++;
		} else {
			result.append(bytes, i, length);
			i += length;
		}
	}
	return result;
}


std::string
json_path_fields(const char* key, const std::string& bytes)
{
	// The key is inserted without escaping, so it must be plain text. Key "path" with "a" gives
	// "path": "a", "path_hex": "61", without braces.
	return std::string("\"") + key + "\": " + json_string(bytes) + ", \""
		+ key + "_hex\": \"" + hex_bytes(bytes) + "\"";
}
