// String functions. They read byte by byte and never past the terminator,
// so they stay within the object even under the address sanitizer.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "loop_idioms.h"


// Implements the C string functions as byte loops, with the larger ones built from the smaller:
// appending finds the end of `dest` before it copies, while strpbrk and strtok_r scan through
// strspn and strcspn, which look up each byte with strchr. No state is kept here between calls;
// strtok_r leaves its position with the caller. strcpy, strcat and strncat are not told how large
// `dest` is, so the caller must guarantee the room.
NO_LOOP_IDIOMS size_t
strlen(const char* text)
{
	const char* end = text;
	while (*end != '\0')
		end++;
	return (size_t)(end - text);
}


NO_LOOP_IDIOMS size_t
strnlen(const char* text, size_t maxLength)
{
	size_t length = 0;
	// The bound is tested first, so text[maxLength] is never read and `text` needs no terminator
	// within it.
	while (length < maxLength && text[length] != '\0')
		length++;
	return length;
}


int
strcmp(const char* a, const char* b)
{
	// Unsigned bytes sort 0x80 and up after ASCII: 0xe9 against 'z' gives 233 - 122 = 111, where
	// signed chars would give a negative result.
	const unsigned char* left = (const unsigned char*)a;
	const unsigned char* right = (const unsigned char*)b;
	while (*left != '\0' && *left == *right) {
		left++;
		right++;
	}
	return (int)*left - (int)*right;
}


int
strncmp(const char* a, const char* b, size_t length)
{
	const unsigned char* left = (const unsigned char*)a;
	const unsigned char* right = (const unsigned char*)b;
	for (; length > 0; length--, left++, right++) {
		if (*left != *right || *left == '\0')
			return (int)*left - (int)*right;
	}
	return 0;
}


int
strcasecmp(const char* a, const char* b)
{
	const unsigned char* left = (const unsigned char*)a;
	const unsigned char* right = (const unsigned char*)b;
	for (;; left++, right++) {
		// tolower() is defined only for EOF and unsigned char values, hence the unsigned pointers.
		int difference = tolower(*left) - tolower(*right);
		if (difference != 0 || *left == '\0')
			return difference;
	}
}


int
strncasecmp(const char* a, const char* b, size_t length)
{
	const unsigned char* left = (const unsigned char*)a;
	const unsigned char* right = (const unsigned char*)b;
	for (; length > 0; length--, left++, right++) {
		int difference = tolower(*left) - tolower(*right);
		if (difference != 0 || *left == '\0')
			return difference;
	}
	return 0;
}


NO_LOOP_IDIOMS char*
strcpy(char* dest, const char* source)
{
	char* to = dest;
	while ((*to++ = *source++) != '\0')
		;
	return dest;
}


NO_LOOP_IDIOMS char*
strncpy(char* dest, const char* source, size_t length)
{
	size_t i = 0;
	for (; i < length && source[i] != '\0'; i++)
		dest[i] = source[i];
	// Pads the rest with zeros: "abc" with length 5 gets two. With length 3 nothing is left to pad
	// and `dest` stays unterminated.
	for (; i < length; i++)
		dest[i] = '\0';
	return dest;
}


char*
strcat(char* dest, const char* source)
{
	strcpy(dest + strlen(dest), source);
	return dest;
}


// `length` limits the bytes taken from `source`; the terminator comes on top, so up to length + 1
// bytes are written.
NO_LOOP_IDIOMS char*
strncat(char* dest, const char* source, size_t length)
{
	char* to = dest + strlen(dest);
	for (; length > 0 && *source != '\0'; length--)
		*to++ = *source++;
	*to = '\0';
	return dest;
}


NO_LOOP_IDIOMS size_t
strlcpy(char* dest, const char* source, size_t size)
{
	size_t length = strlen(source);
	if (size > 0) {
		// "hello" with size 4 copies "hel" and returns 5; a result of at least `size` means
		// truncation. The check above keeps size - 1 from wrapping.
		size_t copied = length < size - 1 ? length : size - 1;
		for (size_t i = 0; i < copied; i++)
			dest[i] = source[i];
		dest[copied] = '\0';
	}
	return length;
}


size_t
strlcat(char* dest, const char* source, size_t size)
{
	// A destination without terminator within size is left alone.
	size_t destLength = strnlen(dest, size);
	if (destLength == size)
		return size + strlen(source);
	return destLength + strlcpy(dest + destLength, source, size - destLength);
}


char*
strchr(const char* text, int c)
{
	char wanted = (char)c;
	for (;; text++) {
		// Tested before the terminator, so searching for '\0' returns the end of the text.
		if (*text == wanted)
			return (char*)text;
		if (*text == '\0')
			return nullptr;
	}
}


char*
strrchr(const char* text, int c)
{
	char wanted = (char)c;
	const char* found = nullptr;
	for (;; text++) {
		if (*text == wanted)
			found = text;
		if (*text == '\0')
			return (char*)found;
	}
}


char*
strstr(const char* haystack, const char* needle)
{
	size_t needleLength = strlen(needle);
	if (needleLength == 0)
		return (char*)haystack;
	for (; *haystack != '\0'; haystack++) {
		if (*haystack == *needle
			&& strncmp(haystack, needle, needleLength) == 0)
			return (char*)haystack;
	}
	return nullptr;
}


char*
strpbrk(const char* text, const char* accept)
{
	text += strcspn(text, accept);
	return *text != '\0' ? (char*)text : nullptr;
}


size_t
strspn(const char* text, const char* accept)
{
	size_t length = 0;
	// The terminator needs its own test: strchr() would find '\0' at the end of `accept`, and the
	// scan would run on past the text.
	while (text[length] != '\0' && strchr(accept, text[length]) != nullptr)
		length++;
	return length;
}


size_t
strcspn(const char* text, const char* reject)
{
	size_t length = 0;
	while (text[length] != '\0' && strchr(reject, text[length]) == nullptr)
		length++;
	return length;
}


// Writes terminators into `text`. With "," as delimiter, ",a,,b" yields "a" (state at ",b"), then
// "b" (state null), then null.
char*
strtok_r(char* text, const char* delimiters, char** state)
{
	if (text == nullptr)
		text = *state;
	if (text == nullptr)
		return nullptr;

	text += strspn(text, delimiters);
	if (*text == '\0') {
		*state = nullptr;
		return nullptr;
	}

	char* end = text + strcspn(text, delimiters);
	if (*end != '\0')
		*end++ = '\0';
	else
		end = nullptr;
	*state = end;
	return text;
}


char*
strdup(const char* text)
{
	size_t size = strlen(text) + 1;
	char* copy = (char*)malloc(size);
	if (copy != nullptr)
		memcpy(copy, text, size);
	return copy;
}


char*
strndup(const char* text, size_t maxLength)
{
	size_t length = strnlen(text, maxLength);
	char* copy = (char*)malloc(length + 1);
	if (copy != nullptr) {
		memcpy(copy, text, length);
		copy[length] = '\0';
	}
	return copy;
}
