// Formatted output into memory: the one formatter behind every printf-like
// function of the loader. Integers, characters, strings and pointers only;
// the loader has no floating point. %n is deliberately not supported, so a
// format string can never make the formatter write through an argument.
#include <errno.h>
#include <limits.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <support/status.h>


namespace {

// Where the text goes. `length` counts everything that would have been
// written, so the caller learns the size a complete result needs.
struct Output {
	char* buffer;
	size_t limit;	// characters that fit, not counting the terminator
	size_t length;
};

struct Directive {
	bool left;
	bool plus;
	bool space;
	bool alternate;
	bool zero;
	// Zero means no minimum width.
	int width;
	int precision;	// -1: none given
	char length;	// 0, 'H' (hh), 'h', 'l', 'L' (ll), 'z', 'j', 't'
	char conversion;
};


void
put_repeated(Output& out, char c, size_t count)
{
	// The length may already be past the limit, and a plain subtraction would then wrap to a huge
	// number. With limit 3 and length 5, the room is 0.
	size_t room = out.length < out.limit ? out.limit - out.length : 0;
	size_t written = count < room ? count : room;
	for (size_t i = 0; i < written; i++)
		out.buffer[out.length + i] = c;
	// Grows by the full count, even when nothing was stored, so that the final length is that of
	// the complete text.
	out.length += count;
}


void
put_text(Output& out, const char* text, size_t count)
{
	size_t room = out.length < out.limit ? out.limit - out.length : 0;
	size_t written = count < room ? count : room;
	for (size_t i = 0; i < written; i++)
		out.buffer[out.length + i] = text[i];
	out.length += count;
}


// Width padding around a piece of `count` characters.
size_t
padding_for(const Directive& directive, size_t count)
{
	return directive.width > 0 && (size_t)directive.width > count
		? (size_t)directive.width - count : 0;
}


// Pads with spaces even if the zero flag is set; zero padding exists only in put_integer.
void
put_padded(Output& out, const Directive& directive, const char* text,
	size_t count)
{
	size_t padding = padding_for(directive, count);
	if (!directive.left)
		put_repeated(out, ' ', padding);
	put_text(out, text, count);
	if (directive.left)
		put_repeated(out, ' ', padding);
}


// Lays out a number as spaces, prefix, zeros, digits and spaces, working out each length before
// anything is written. For example, "%+08d" with 42 has the prefix "+" and two digits, so five
// zeros are added: "+0000042".
void
put_integer(Output& out, const Directive& directive, uint64 magnitude,
	bool negative, bool isSigned, unsigned base)
{
	const char* digitSet = directive.conversion == 'X'
		? "0123456789ABCDEF" : "0123456789abcdef";

	// Octal of 2^64 - 1 needs 22 digits.
	char digits[24];
	size_t digitCount = 0;
	// An explicit precision of 0 makes the value 0 print no digits at all.
	if (magnitude != 0 || directive.precision != 0) {
		char reversed[24];
		// The division yields the lowest digit first, hence the reversal afterwards. As a do loop
		// it still produces one digit for 0.
		do {
			reversed[digitCount++] = digitSet[magnitude % base];
			magnitude /= base;
		} while (magnitude != 0);
		for (size_t i = 0; i < digitCount; i++)
			digits[i] = reversed[digitCount - 1 - i];
	}
	bool isZero = digitCount == 0 || (digitCount == 1 && digits[0] == '0');

	char prefix[3];
	size_t prefixLength = 0;
	if (isSigned || directive.conversion == 'p') {
		if (negative)
			prefix[prefixLength++] = '-';
		else if (directive.plus)
			prefix[prefixLength++] = '+';
		else if (directive.space)
			prefix[prefixLength++] = ' ';
	}
	// A pointer gets "0x" without asking, but "%#x" of 0 prints just "0".
	if (directive.conversion == 'p'
		|| (directive.alternate && base == 16 && !isZero)) {
		prefix[prefixLength++] = '0';
		prefix[prefixLength++] = directive.conversion == 'X' ? 'X' : 'x';
	}

	// Precision is the minimum number of digits; a missing one (-1) counts as 0 here. In alternate
	// octal, 8 has the digits "10", so precision rises to 3 and the result is "010".
	size_t precision = directive.precision > 0 ? (size_t)directive.precision : 0;
	// The alternate octal form makes the first digit a zero.
	if (directive.alternate && base == 8 && precision <= digitCount
		&& (digitCount == 0 || digits[0] != '0'))
		precision = digitCount + 1;

	size_t zeros = precision > digitCount ? precision - digitCount : 0;
	size_t body = prefixLength + zeros + digitCount;
	// The zero flag yields to left alignment and to an explicit precision. Zeros fill the width
	// after the prefix, so the sign or "0x" stays in front.
	if (directive.zero && !directive.left && directive.precision < 0) {
		zeros += padding_for(directive, body);
		body = prefixLength + zeros + digitCount;
	}

	size_t padding = padding_for(directive, body);
	if (!directive.left)
		put_repeated(out, ' ', padding);
	put_text(out, prefix, prefixLength);
	put_repeated(out, '0', zeros);
	put_text(out, digits, digitCount);
	if (directive.left)
		put_repeated(out, ' ', padding);
}


int64
fetch_signed(const Directive& directive, va_list* args)
{
	switch (directive.length) {
		case 'H':
			// Small types are promoted to int when passed as variable arguments, so they are
			// fetched as int and then narrowed: 300 with "%hhd" becomes 44.
			return (signed char)va_arg(*args, int);
		case 'h':
			return (short)va_arg(*args, int);
		case 'l':
			return va_arg(*args, long);
		case 'L':
			return va_arg(*args, long long);
		case 'z':
			return va_arg(*args, ssize_t);
		case 'j':
			return va_arg(*args, intmax_t);
		case 't':
			return va_arg(*args, ptrdiff_t);
		default:
			return va_arg(*args, int);
	}
}


// The length modifier must match the type the caller passed, since a wrong size also misplaces the
// arguments that follow.
uint64
fetch_unsigned(const Directive& directive, va_list* args)
{
	switch (directive.length) {
		case 'H':
			return (unsigned char)va_arg(*args, unsigned int);
		case 'h':
			return (unsigned short)va_arg(*args, unsigned int);
		case 'l':
			return va_arg(*args, unsigned long);
		case 'L':
			return va_arg(*args, unsigned long long);
		case 'z':
			return va_arg(*args, size_t);
		case 'j':
			return va_arg(*args, uintmax_t);
		case 't':
			return (uint64)va_arg(*args, ptrdiff_t);
		default:
			return va_arg(*args, unsigned int);
	}
}


// Reads a decimal field, saturating at INT_MAX.
int
parse_number(const char*& format)
{
	int value = 0;
	while (*format >= '0' && *format <= '9') {
		int digit = *format++ - '0';
		// Tests before multiplying, so the int cannot overflow. From 214748364, a digit 7 gives
		// exactly INT_MAX, while an 8 saturates. Further digits are still consumed and the value
		// stays at INT_MAX.
		value = value > (INT_MAX - digit) / 10 ? INT_MAX : value * 10 + digit;
	}
	return value;
}


// Parses one conversion after its '%'. Returns false when it is
// incomplete or names no conversion the formatter knows.
bool
parse_directive(const char*& format, Directive& directive, va_list* args)
{
	directive = Directive();
	directive.precision = -1;

	// Flags may come in any order and may repeat. A leading 0 is taken here, so "%08d" has the
	// zero flag and width 8.
	for (;; format++) {
		if (*format == '-')
			directive.left = true;
		else if (*format == '+')
			directive.plus = true;
		else if (*format == ' ')
			directive.space = true;
		else if (*format == '#')
			directive.alternate = true;
		else if (*format == '0')
			directive.zero = true;
		else
			break;
	}

	if (*format == '*') {
		format++;
		int width = va_arg(*args, int);
		// A negative width argument means left alignment with its absolute value. INT_MIN cannot
		// be negated in an int, so it becomes INT_MAX.
		if (width < 0) {
			directive.left = true;
			width = width == INT_MIN ? INT_MAX : -width;
		}
		directive.width = width;
	} else
		directive.width = parse_number(format);

	if (*format == '.') {
		format++;
		if (*format == '*') {
			format++;
			int precision = va_arg(*args, int);
			// A negative precision argument counts as none given, whereas a dot without digits
			// gives precision 0.
			directive.precision = precision < 0 ? -1 : precision;
		} else
			directive.precision = parse_number(format);
	}

	switch (*format) {
		case 'h':
			format++;
			directive.length = 'h';
			if (*format == 'h') {
				format++;
				directive.length = 'H';
			}
			break;
		case 'l':
			format++;
			directive.length = 'l';
			if (*format == 'l') {
				format++;
				directive.length = 'L';
			}
			break;
		case 'z':
		case 'j':
		case 't':
			directive.length = *format++;
			break;
	}

	directive.conversion = *format;
	// The terminator needs its own test, because strchr would find it at the end of the list. On
	// failure the format still points at the offending character, which the caller relies on.
	if (directive.conversion == '\0'
		|| strchr("diuxXocsp%", directive.conversion) == nullptr)
		return false;
	format++;
	return true;
}


void
format_one(Output& out, const Directive& directive, va_list* args)
{
	switch (directive.conversion) {
		case 'd':
		case 'i':
		{
			int64 value = fetch_signed(directive, args);
			// Negated as an unsigned number, so the most negative value correctly gives 2^63
			// instead of overflowing.
			uint64 magnitude = value < 0 ? 0 - (uint64)value : (uint64)value;
			put_integer(out, directive, magnitude, value < 0, true, 10);
			break;
		}
		case 'u':
			put_integer(out, directive, fetch_unsigned(directive, args), false, false,
				10);
			break;
		case 'x':
		case 'X':
			put_integer(out, directive, fetch_unsigned(directive, args), false, false,
				16);
			break;
		case 'o':
			put_integer(out, directive, fetch_unsigned(directive, args), false, false,
				8);
			break;
		case 'c':
		{
			char c = (char)va_arg(*args, int);
			put_padded(out, directive, &c, 1);
			break;
		}
		case 's':
		{
			const char* text = va_arg(*args, const char*);
			if (text == nullptr) {
				// Like the host C library: a null string shows as "(null)"
				// unless the precision is too small to hold that.
				text = directive.precision >= 0 && directive.precision < 6
					? "" : "(null)";
			}
			// With a precision, no byte beyond that many is read, so the text then needs no
			// terminator.
			size_t length = directive.precision >= 0
				? strnlen(text, (size_t)directive.precision) : strlen(text);
			put_padded(out, directive, text, length);
			break;
		}
		case 'p':
		{
			void* pointer = va_arg(*args, void*);
			if (pointer == nullptr)
				put_padded(out, directive, "(nil)", 5);
			else {
				put_integer(out, directive, (uint64)(addr_t)pointer, false, false,
					16);
			}
			break;
		}
		case '%':
			// Takes no value argument and ignores the width.
			put_text(out, "%", 1);
			break;
	}
}

}	// namespace


// Copies plain text up to each '%' and then handles one directive, until the format ends. The
// result is the length of the complete text, so a return value of at least `size` means it was
// cut: "hello" with size 4 stores "hel" and returns 5.
int
vsnprintf(char* buffer, size_t size, const char* format, va_list args)
{
	Output out;
	out.buffer = buffer;
	// One place is reserved for the terminator. With size 0 nothing is written, so the buffer may
	// be null when only the length is wanted.
	out.limit = size > 0 ? size - 1 : 0;
	out.length = 0;

	va_list copy;
	// The helpers take a pointer to the list and advance it. On platforms where va_list is an
	// array, the address of a parameter would have the wrong type, so a local copy is used.
	va_copy(copy, args);
	while (*format != '\0') {
		const char* next = strchr(format, '%');
		if (next == nullptr) {
			put_text(out, format, strlen(format));
			break;
		}
		put_text(out, format, (size_t)(next - format));

		const char* directiveStart = next;
		format = next + 1;
		Directive directive;
		if (parse_directive(format, directive, &copy))
			format_one(out, directive, &copy);
		else {
			// Unknown conversions are shown as written, so the mistake is
			// visible in the output.
			if (*format != '\0')
				format++;
			put_text(out, directiveStart, (size_t)(format - directiveStart));
		}
	}
	va_end(copy);

	if (size > 0)
		buffer[out.length < out.limit ? out.length : out.limit] = '\0';

	// Such a length does not fit the int result. The buffer has already been filled and terminated
	// by now.
	if (out.length > (size_t)INT_MAX) {
		errno = STATUS_BUFFER_OVERFLOW;
		return -1;
	}
	return (int)out.length;
}


int
snprintf(char* buffer, size_t size, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	int length = vsnprintf(buffer, size, format, args);
	va_end(args);
	return length;
}


int
vsprintf(char* buffer, const char* format, va_list args)
{
	// There is no real bound: the caller must provide a buffer large enough for the whole text.
	// The cast comes before the addition, as INT_MAX + 1 would overflow an int.
	return vsnprintf(buffer, (size_t)INT_MAX + 1, format, args);
}


int
sprintf(char* buffer, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	int length = vsnprintf(buffer, (size_t)INT_MAX + 1, format, args);
	va_end(args);
	return length;
}
