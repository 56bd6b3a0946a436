/* The little runtime the checking kernel carries: memory and string
   helpers, the serial console and a formatter. */
#ifndef KLIB_H
#define KLIB_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

void* memcpy(void* to, const void* from, size_t size);
void* memset(void* to, int value, size_t size);
int memcmp(const void* a, const void* b, size_t size);
size_t strlen(const char* text);
size_t k_strnlen(const char* text, size_t limit);
int k_streq(const char* a, const char* b);

/* FNV-1a, 32 bits: the checksum the tests compute over files. */
uint32_t fnv1a32(uint32_t hash, const void* data, size_t size);
#define FNV1A32_START 0x811c9dc5u

/* Formats %s %c %d %u %x %% with l/ll; %#x prefixes 0x. Always ends the
   text with a NUL within size. */
void k_vformat(char* buffer, size_t size, const char* format, va_list args);
void k_format(char* buffer, size_t size, const char* format, ...)
	__attribute__((format(printf, 3, 4)));

/* The legacy UART at 0x3f8, as the loader left it programmed. */
void console_write(const char* text);
void console_printf(const char* format, ...)
	__attribute__((format(printf, 1, 2)));

#endif
