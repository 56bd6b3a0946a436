// The runtime functions implement what the compiler would otherwise call:
// their loops must not be recognised as memset/memcpy/strlen idioms and
// replaced by calls, which in these very functions would recurse.
#ifndef SUPPORT_LOOP_IDIOMS_H
#define SUPPORT_LOOP_IDIOMS_H

#define NO_LOOP_IDIOMS \
	__attribute__((optimize("no-tree-loop-distribute-patterns")))

#endif
