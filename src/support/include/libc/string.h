/*
 * Declares the memory and string routines with C linkage, so C and C++ code share the same
 * symbols.
 */
#ifndef _LOADER_STRING_H
#define _LOADER_STRING_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* memcpy(void* dest, const void* source, size_t length);
// Unlike with memcpy, the ranges may overlap.
void* memmove(void* dest, const void* source, size_t length);
void* memset(void* dest, int value, size_t length);
int memcmp(const void* a, const void* b, size_t length);
void* memchr(const void* data, int value, size_t length);

size_t strlen(const char* text);
size_t strnlen(const char* text, size_t maxLength);
int strcmp(const char* a, const char* b);
int strncmp(const char* a, const char* b, size_t length);
int strcasecmp(const char* a, const char* b);
int strncasecmp(const char* a, const char* b, size_t length);
char* strcpy(char* dest, const char* source);
// With length 4, copying "boot" fills all four bytes and leaves dest without a terminator.
char* strncpy(char* dest, const char* source, size_t length);
char* strcat(char* dest, const char* source);
char* strncat(char* dest, const char* source, size_t length);
// Returns the source's full length, so a result of size or more means the copy was truncated.
size_t strlcpy(char* dest, const char* source, size_t size);
size_t strlcat(char* dest, const char* source, size_t size);
char* strchr(const char* text, int c);
char* strrchr(const char* text, int c);
char* strstr(const char* haystack, const char* needle);
char* strpbrk(const char* text, const char* accept);
size_t strspn(const char* text, const char* accept);
size_t strcspn(const char* text, const char* reject);
// Writes nulls into text; later calls pass null for text and the same state.
char* strtok_r(char* text, const char* delimiters, char** state);
// The caller frees the copy.
char* strdup(const char* text);
char* strndup(const char* text, size_t maxLength);

// Status code messages (the status_t codes of <support/status.h>).
char* strerror(int code);
int strerror_r(int code, char* buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif
