// The version line every host tool prints for --version.
#ifndef QUELT_TOOL_VERSION_H
#define QUELT_TOOL_VERSION_H

#include <stdio.h>

// The git description of the tree the tool was built from ("unknown"
// outside a git checkout).
extern const char kQueltToolVersion[];

// "<tool> (Quelt boot loader) <version>" and a newline.
void print_tool_version(FILE* out, const char* tool);

#endif
