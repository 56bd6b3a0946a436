#ifndef _LOADER_SYS_TYPES_H
#define _LOADER_SYS_TYPES_H

#include <SupportDefs.h>

// Same widths and signedness as the host's, so that interface headers mean
// the same in loader and in host translation units.
typedef unsigned long ino_t;
typedef int32 dev_t;
typedef uint32 mode_t;

#endif
