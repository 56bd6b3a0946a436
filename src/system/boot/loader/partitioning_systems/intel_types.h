// Names of the Intel partition types.
#ifndef PARTITIONING_SYSTEMS_INTEL_TYPES_H
#define PARTITIONING_SYSTEMS_INTEL_TYPES_H

#include <SupportDefs.h>

// Room for the longest name and for "Unrecognized Type 0xff".
static const size_t kPartitionTypeStringSize = 64;

extern const char kIntelExtendedPartitionName[];

// Copies the type's name, or "Unrecognized Type 0x<type>", into buffer,
// which must hold kPartitionTypeStringSize bytes.
void get_partition_type_string(uint8 type, char* buffer);

#endif
