#include "gpt_size_text.h"

#include <stdint.h>


static const int32 kSignificantDigits = 6;
// Below 1e-4 and from 1e+06 on, "%g" switches to the exponent form.
static const int32 kLowestFixedExponent = -4;
// 20 integer digits of a 64-bit value and at most 20 fraction digits: a
// fraction over 2^20 ends after 20 decimal places.
static const size_t kMaxDigits = 40;
static const uint32 kMiBShift = 20;


namespace {

// Characters appended to a buffer, cut (and always terminated) at its end.
struct Text {
	char* buffer;
	size_t size;
	size_t length;

	void Add(char c)
	{
		if (length + 1 < size)
			buffer[length++] = c;
		buffer[length] = '\0';
	}
};

// The exact decimal digits of numerator / 2^shift (shift at most 20), with
// the number of digits in front of the decimal point.
struct Digits {
	uint8 digits[kMaxDigits];
	size_t count;
	int32 point;

	Digits(uint64 numerator, uint32 shift)
		:
		count(0),
		point(0)
	{
		uint64 integer = numerator >> shift;
		uint64 mask = ((uint64)1 << shift) - 1;
		uint64 fraction = numerator & mask;

		uint8 reversed[kMaxDigits];
		size_t integerDigits = 0;
		for (; integer != 0; integer /= 10)
			reversed[integerDigits++] = integer % 10;
		while (integerDigits > 0)
			digits[count++] = reversed[--integerDigits];
		point = (int32)count;

		// fraction < 2^20, so ten times it stays far inside 64 bits.
		for (uint32 i = 0; i < shift && fraction != 0; i++) {
			fraction *= 10;
			digits[count++] = fraction >> shift;
			fraction &= mask;
		}
	}

	uint8 At(size_t index) const { return index < count ? digits[index] : 0; }
};

}	// namespace


// The six significant digits of a non-zero value, rounded to nearest with
// ties to even, and the decimal exponent of the first of them.
static uint32
significant_digits(const Digits& value, int32* _exponent)
{
	size_t first = 0;
	while (value.At(first) == 0)
		first++;
	int32 exponent = value.point - 1 - (int32)first;

	uint32 significand = 0;
	for (int32 i = 0; i < kSignificantDigits; i++)
		significand = significand * 10 + value.At(first + i);

	size_t rest = first + kSignificantDigits;
	uint8 next = value.At(rest);
	bool tail = false;
	for (size_t i = rest + 1; i < value.count; i++)
		tail |= value.digits[i] != 0;
	if (next > 5 || (next == 5 && (tail || significand % 2 == 1)))
		significand++;

	if (significand == 1000000) {
		significand = 100000;
		exponent++;
	}
	*_exponent = exponent;
	return significand;
}


// Appends digits[from, to) after dropping the trailing zeros, behind a
// decimal point when any are left.
static void
add_fraction(Text& text, const char* digits, int32 from, int32 to)
{
	while (to > from && digits[to - 1] == '0')
		to--;
	if (to > from)
		text.Add('.');
	for (int32 i = from; i < to; i++)
		text.Add(digits[i]);
}


static void
format_general(uint64 numerator, uint32 shift, Text& text)
{
	if (numerator == 0) {
		text.Add('0');
		return;
	}

	int32 exponent;
	uint32 significand = significant_digits(Digits(numerator, shift),
		&exponent);
	char digits[kSignificantDigits];
	for (int32 i = kSignificantDigits - 1; i >= 0; i--) {
		digits[i] = '0' + significand % 10;
		significand /= 10;
	}

	if (exponent < kLowestFixedExponent || exponent >= kSignificantDigits) {
		text.Add(digits[0]);
		add_fraction(text, digits, 1, kSignificantDigits);
		text.Add('e');
		text.Add(exponent < 0 ? '-' : '+');
		uint32 magnitude = exponent < 0 ? -exponent : exponent;
		if (magnitude >= 100)
			text.Add('0' + magnitude / 100);
		text.Add('0' + magnitude / 10 % 10);
		text.Add('0' + magnitude % 10);
		return;
	}

	if (exponent < 0) {
		text.Add('0');
		text.Add('.');
		for (int32 i = exponent + 1; i < 0; i++)
			text.Add('0');
		for (int32 i = 0; i < kSignificantDigits; i++)
			text.Add(digits[i]);
		// The digits end in a non-zero one only after trailing zeros go.
		while (text.length > 0 && text.buffer[text.length - 1] == '0')
			text.buffer[--text.length] = '\0';
		return;
	}
	for (int32 i = 0; i <= exponent; i++)
		text.Add(digits[i]);
	add_fraction(text, digits, exponent + 1, kSignificantDigits);
}


void
gpt_size_text(uint64 blocks, uint32 blockSize, char* buffer,
	size_t bufferSize)
{
	if (buffer == nullptr || bufferSize == 0)
		return;

	// value = blocks × blockSize / 2^20, with the powers of two of the
	// block size taken out of the shift so that the product cannot wrap.
	uint32 shift = kMiBShift;
	uint64 factor = blockSize;
	while (shift > 0 && factor != 0 && factor % 2 == 0) {
		factor /= 2;
		shift--;
	}
	uint64 numerator;
	if (__builtin_mul_overflow(blocks, factor, &numerator))
		numerator = UINT64_MAX;

	Text text = { buffer, bufferSize, 0 };
	buffer[0] = '\0';
	format_general(numerator, shift, text);
}
