#ifndef _LOADER_ASSERT_H
#define _LOADER_ASSERT_H

// The loader checks nothing at run time through assert(); the bundled
// decompression code only needs the names.
#define assert(condition) ((void)0)

#if !defined(__cplusplus) && !defined(static_assert)
#define static_assert _Static_assert
#endif

#endif
