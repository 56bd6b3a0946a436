/* Runtime helpers, the formatter and the serial console. */
#include "klib.h"

#include "machine.h"

#define UART_BASE 0x3f8
#define UART_LINE_STATUS (UART_BASE + 5)
/* Bit 5 of the line status register: the transmitter can take another byte. */
#define UART_TRANSMIT_EMPTY 0x20

void*
memcpy(void* to, const void* from, size_t size)
{
	uint8_t* target = to;
	const uint8_t* source = from;
	while (size-- > 0)
		*target++ = *source++;
	return to;
}

void*
memset(void* to, int value, size_t size)
{
	uint8_t* target = to;
	while (size-- > 0)
		*target++ = (uint8_t)value;
	return to;
}

int
memcmp(const void* a, const void* b, size_t size)
{
	const uint8_t* left = a;
	const uint8_t* right = b;
	/* Bytes compare as unsigned, so 0x80 sorts above 0x7f whatever the signedness of char. */
	for (size_t i = 0; i < size; i++) {
		if (left[i] != right[i])
			return left[i] < right[i] ? -1 : 1;
	}
	return 0;
}

size_t
strlen(const char* text)
{
	size_t length = 0;
	while (text[length] != '\0')
		length++;
	return length;
}

/* The limit is tested before the byte is read, so text without a NUL is never read past limit
   bytes. */
size_t
k_strnlen(const char* text, size_t limit)
{
	size_t length = 0;
	while (length < limit && text[length] != '\0')
		length++;
	return length;
}

/* Returns 1 for equal, the reverse of strcmp. The loop stops at the first difference or at the end
   of a, and the last comparison decides: "ab" against "abc" ends with NUL against 'c' and gives 0. */
int
k_streq(const char* a, const char* b)
{
	while (*a != '\0' && *a == *b) {
		a++;
		b++;
	}
	return *a == *b;
}

/* The running hash goes in and comes out, so data hashed in pieces gives the same result as in one
   call. */
uint32_t
fnv1a32(uint32_t hash, const void* data, size_t size)
{
	const uint8_t* bytes = data;
	for (size_t i = 0; i < size; i++) {
		hash ^= bytes[i];
		hash *= 0x01000193u;
	}
	return hash;
}

struct output {
	char* buffer;
	size_t size;
	size_t length;
};

static void
put(struct output* output, char c)
{
	/* Keeps the last byte for the NUL: with size 4, three characters are stored and the rest
	   dropped. Adding 1 to length, instead of taking 1 from size, keeps a size of 0 from wrapping. */
	if (output->length + 1 < output->size)
		output->buffer[output->length++] = c;
}

static void
put_number(struct output* output, uint64_t value, unsigned base, int negative,
	int prefix)
{
	char digits[24];
	int count = 0;
	/* Collects digits from the lowest up, to be put out in reverse. The body runs at least once,
	   so 0 prints as "0"; the longest value, 2^64 - 1 in decimal, takes 20 of the 24 places. */
	do {
		digits[count++] = "0123456789abcdef"[value % base];
		value /= base;
	} while (value != 0);
	if (negative)
		put(output, '-');
	if (prefix) {
		put(output, '0');
		put(output, 'x');
	}
	while (count > 0)
		put(output, digits[--count]);
}

void
k_vformat(char* buffer, size_t size, const char* format, va_list args)
{
	struct output output = { buffer, size, 0 };
	for (const char* c = format; *c != '\0'; c++) {
		if (*c != '%') {
			put(&output, *c);
			continue;
		}
		c++;
		int prefix = 0;
		int longs = 0;
		if (*c == '#') {
			prefix = 1;
			c++;
		}
		while (*c == 'l') {
			longs++;
			c++;
		}
		switch (*c) {
			case 's':
			{
				const char* text = va_arg(args, const char*);
				for (text = text != NULL ? text : "(nul)"; *text != '\0';
						text++)
					put(&output, *text);
				break;
			}
			case 'c':
				put(&output, (char)va_arg(args, int));
				break;
			case 'd':
			{
				int64_t value = longs > 0 ? va_arg(args, int64_t)
					: va_arg(args, int);
				/* Negating after the cast to unsigned also works for the smallest int64_t, whose
				   magnitude of 2^63 has no signed form. */
				put_number(&output, value < 0 ? -(uint64_t)value
					: (uint64_t)value, 10, value < 0, 0);
				break;
			}
			case 'u':
			case 'x':
			{
				uint64_t value = longs > 0 ? va_arg(args, uint64_t)
					: va_arg(args, unsigned);
				put_number(&output, value, *c == 'u' ? 10 : 16, 0, prefix);
				break;
			}
			case '%':
				put(&output, '%');
				break;
			default:
				put(&output, '?');
				/* A format that ends inside a conversion has reached its NUL. Stepping back lets
				   the loop's c++ land on it again instead of running past the text, so "100%"
				   prints as "100?". */
				if (*c == '\0')
					c--;
				break;
		}
	}
	if (size > 0)
		buffer[output.length] = '\0';
}

void
k_format(char* buffer, size_t size, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	k_vformat(buffer, size, format, args);
	va_end(args);
}

static void
uart_put(char c)
{
	while ((in8(UART_LINE_STATUS) & UART_TRANSMIT_EMPTY) == 0)
		cpu_pause();
	out8(UART_BASE, (uint8_t)c);
}

void
console_write(const char* text)
{
	for (; *text != '\0'; text++) {
		if (*text == '\n')
			uart_put('\r');
		uart_put(*text);
	}
}

void
console_printf(const char* format, ...)
{
	/* Text past 255 characters is dropped, a closing newline included. */
	char line[256];
	va_list args;
	va_start(args, format);
	k_vformat(line, sizeof(line), format, args);
	va_end(args);
	console_write(line);
}
