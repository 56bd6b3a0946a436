/*
 * Declares the C heap, number parsing, sorting and searching functions with C linkage, so that C
 * and C++ code link to the same definitions.
 */
#ifndef _LOADER_STDLIB_H
#define _LOADER_STDLIB_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* malloc(size_t size);
void* calloc(size_t count, size_t size);
void* realloc(void* pointer, size_t size);
void free(void* pointer);

long strtol(const char* text, char** end, int base);
unsigned long strtoul(const char* text, char** end, int base);
long long strtoll(const char* text, char** end, int base);
unsigned long long strtoull(const char* text, char** end, int base);
int atoi(const char* text);
long atol(const char* text);

void qsort(void* base, size_t count, size_t size,
	int (*compare)(const void*, const void*));
/* The array must already be ascending under compare, which receives the key first and the element
   second. */
void* bsearch(const void* key, const void* base, size_t count, size_t size,
	int (*compare)(const void*, const void*));

int abs(int value);
long labs(long value);

#ifdef __cplusplus
}
#endif

#endif
