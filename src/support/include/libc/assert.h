#ifndef _LOADER_ASSERT_H
#define _LOADER_ASSERT_H

// assert() states invariants of the loader's own code; a broken one halts
// the loader with the place (the host build aborts). Data read from a disk
// or a file is never asserted on: bad data is a status for the caller.

#ifdef __cplusplus
extern "C"
#endif
void __assert_failed(const char* expression, const char* file, int line)
	__attribute__((noreturn));

#define assert(condition) \
	((condition) ? (void)0 : __assert_failed(#condition, __FILE__, __LINE__))

#if !defined(__cplusplus) && !defined(static_assert)
#define static_assert _Static_assert
#endif

#endif
