// Conversion of GPT partition names (UTF-16LE) to the loader's UTF-8.
#ifndef PARTITIONING_SYSTEMS_GPT_UTF8_H
#define PARTITIONING_SYSTEMS_GPT_UTF8_H

#include "gpt_structures.h"

// Converts until sourceLength units are used or a 0 unit is met; stops at an
// unpaired surrogate and before a character that does not fit whole. The
// result is NUL-terminated whenever targetSize is at least 1. Returns the
// bytes written, the NUL included.
size_t to_utf8(const uint16* source, size_t sourceLength, char* target,
	size_t targetSize);

// An entry's name in UTF-8: to_utf8 on an aligned copy of its 36 units.
size_t gpt_entry_name(const gpt_partition_entry& entry, char* target,
	size_t targetSize);

#endif
