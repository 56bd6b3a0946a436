// Text to integer conversion. Out-of-range values are clamped and reported
// in errno as STATUS_RANGE; an invalid base is STATUS_BAD_VALUE.
#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>

#include <support/status.h>


namespace {

struct ParsedNumber {
	unsigned long long magnitude;	// saturated at ULLONG_MAX
	bool negative;
	bool overflow;
};


int
digit_value(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'z')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'Z')
		return c - 'A' + 10;
	return 36;
}


// Parses blanks, sign, prefix and digits. Returns false (with `*end` at
// `text`) when there is no number at all.
bool
parse_number(const char* text, char** end, int base, ParsedNumber& number)
{
	number.magnitude = 0;
	number.negative = false;
	number.overflow = false;
	if (end != nullptr)
		*end = (char*)text;
	if (base < 0 || base == 1 || base > 36) {
		errno = STATUS_BAD_VALUE;
		return false;
	}

	const char* position = text;
	while (isspace((unsigned char)*position))
		position++;
	if (*position == '+' || *position == '-')
		number.negative = *position++ == '-';

	// "0x" counts as a prefix only when a hex digit follows; otherwise the
	// number is the "0" alone.
	if ((base == 0 || base == 16) && position[0] == '0'
		&& (position[1] == 'x' || position[1] == 'X')
		&& digit_value(position[2]) < 16) {
		position += 2;
		base = 16;
	} else if (base == 0)
		base = position[0] == '0' ? 8 : 10;

	const char* digitsStart = position;
	unsigned long long limit = ULLONG_MAX / (unsigned)base;
	for (;; position++) {
		int digit = digit_value(*position);
		if (digit >= base)
			break;
		// Digits past an overflow are still consumed, so `*end` points
		// behind the whole number.
		if (number.overflow)
			continue;
		if (number.magnitude > limit
			|| number.magnitude * base > ULLONG_MAX - digit) {
			number.overflow = true;
			number.magnitude = ULLONG_MAX;
		} else
			number.magnitude = number.magnitude * base + digit;
	}
	if (position == digitsStart)
		return false;

	if (end != nullptr)
		*end = (char*)position;
	return true;
}


// Signed result within [minimum, maximum].
long long
clamp_signed(const ParsedNumber& number, long long minimum, long long maximum)
{
	unsigned long long limit = number.negative
		? 0ull - (unsigned long long)minimum : (unsigned long long)maximum;
	if (number.overflow || number.magnitude > limit) {
		errno = STATUS_RANGE;
		return number.negative ? minimum : maximum;
	}
	return number.negative ? (long long)(0ull - number.magnitude)
		: (long long)number.magnitude;
}


// Unsigned result up to `maximum`; a minus sign negates in the unsigned
// type, as C asks.
unsigned long long
clamp_unsigned(const ParsedNumber& number, unsigned long long maximum)
{
	if (number.overflow || number.magnitude > maximum) {
		errno = STATUS_RANGE;
		return maximum;
	}
	return number.negative ? (0ull - number.magnitude) & maximum
		: number.magnitude;
}

}	// namespace


long
strtol(const char* text, char** end, int base)
{
	ParsedNumber number;
	if (!parse_number(text, end, base, number))
		return 0;
	return (long)clamp_signed(number, LONG_MIN, LONG_MAX);
}


unsigned long
strtoul(const char* text, char** end, int base)
{
	ParsedNumber number;
	if (!parse_number(text, end, base, number))
		return 0;
	return (unsigned long)clamp_unsigned(number, ULONG_MAX);
}


long long
strtoll(const char* text, char** end, int base)
{
	ParsedNumber number;
	if (!parse_number(text, end, base, number))
		return 0;
	return clamp_signed(number, LLONG_MIN, LLONG_MAX);
}


unsigned long long
strtoull(const char* text, char** end, int base)
{
	ParsedNumber number;
	if (!parse_number(text, end, base, number))
		return 0;
	return clamp_unsigned(number, ULLONG_MAX);
}


int
atoi(const char* text)
{
	return (int)strtol(text, nullptr, 10);
}


long
atol(const char* text)
{
	return strtol(text, nullptr, 10);
}
