#ifndef _LOADER_STDIO_H
#define _LOADER_STDIO_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EOF (-1)

#ifdef __cplusplus
}
class ConsoleNode;
// A stream is the console node; the standard streams point at the
// platform's console and are null once the firmware console is gone.
typedef ConsoleNode FILE;
extern FILE* stdin;
extern FILE* stdout;
extern FILE* stderr;
int fprintf(FILE* stream, const char* format, ...)
	__attribute__((format(printf, 2, 3)));
int vfprintf(FILE* stream, const char* format, va_list args)
	__attribute__((format(printf, 2, 0)));
extern "C" {
#endif

// Formatting into memory is done by vsnprintf; screen output goes through
// stdout (the console node).
int vsnprintf(char* buffer, size_t size, const char* format, va_list args)
	__attribute__((format(printf, 3, 0)));
int snprintf(char* buffer, size_t size, const char* format, ...)
	__attribute__((format(printf, 3, 4)));
int vsprintf(char* buffer, const char* format, va_list args)
	__attribute__((format(printf, 2, 0)));
int sprintf(char* buffer, const char* format, ...)
	__attribute__((format(printf, 2, 3)));

// Screen output through standard output.
int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int vprintf(const char* format, va_list args)
	__attribute__((format(printf, 1, 0)));
int puts(const char* text);
int putchar(int c);

// The loader log: serial line and log buffer.
void dprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void dprintf_args(const char* format, va_list args)
	__attribute__((format(printf, 1, 0)));

#ifdef __cplusplus
}
#endif

#endif
