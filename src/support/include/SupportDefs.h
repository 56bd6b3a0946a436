// Basic types shared by every part of the loader and by host code that
// talks to it. Only freestanding compiler headers are included here, so this
// header is safe in loader and in host translation units alike.
#ifndef SUPPORT_DEFS_H
#define SUPPORT_DEFS_H

#include <stddef.h>
#include <stdint.h>

typedef int8_t int8;
typedef int16_t int16;
typedef int32_t int32;
typedef int64_t int64;
typedef uint8_t uint8;
typedef uint16_t uint16;
typedef uint32_t uint32;
typedef uint64_t uint64;

typedef int32 status_t;
typedef uint64 addr_t;
typedef uint64 phys_addr_t;
typedef int64 ssize_t;
typedef int64 off_t;

static const size_t kPageSize = 4096;

#define ROUND_DOWN(value, multiple) ((value) / (multiple) * (multiple))
#define ROUND_UP(value, multiple) ROUND_DOWN((value) + (multiple) - 1, multiple)

#ifdef __cplusplus
template<typename T> static inline T min_c(T a, T b) { return a < b ? a : b; }
template<typename T> static inline T max_c(T a, T b) { return a > b ? a : b; }
#endif

#define LOADER_UNUSED __attribute__((unused))
#define LOADER_NORETURN __attribute__((noreturn))
#define LOADER_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

#endif
