/*
 * Formats the tool's name and version onto the caller's stream.
 */
#include "tool_version.h"


void
print_tool_version(FILE* out, const char* tool)
{
	fprintf(out, "%s (Quelt boot loader) %s\n", tool, kQueltToolVersion);
}
