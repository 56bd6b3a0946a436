// The boot disk's description for the kernel: the "boot method" and the
// "disk identifier" record of gBootVolume (size and five sampled checksums,
// by which the kernel recognises the disk among its own).
#ifndef PLATFORM_COMMON_DISK_IDENTIFIER_H
#define PLATFORM_COMMON_DISK_IDENTIFIER_H

#include <SupportDefs.h>

class Node;

struct disk_identifier_sample {
	uint64 offset;
	uint32 sum;
} __attribute__((packed));

struct disk_identifier_record {
	uint32 bus_kind;
	uint8 bus_info[3];
	uint32 device_kind;
	uint64 disk_size;
	disk_identifier_sample samples[5];
} __attribute__((packed));

static_assert(sizeof(disk_identifier_record) == 79,
	"disk_identifier_record must match the kernel's layout");

// Fills the record for device; `time` picks the pseudo-random fifth sample.
void fill_disk_identifier(Node* device, uint64 time,
	disk_identifier_record* record);

// Adds "boot method" (0) and "disk identifier" to gBootVolume.
status_t add_boot_disk_fields(Node* device, uint64 time);

#endif
