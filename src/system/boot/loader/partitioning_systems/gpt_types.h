// Names of the GPT partition types the loader knows.
#ifndef PARTITIONING_SYSTEMS_GPT_TYPES_H
#define PARTITIONING_SYSTEMS_GPT_TYPES_H

#include "gpt_structures.h"

// The name of a partition type GUID, or null for an unknown type.
const char* get_partition_type(const guid_t& guid);

#endif
