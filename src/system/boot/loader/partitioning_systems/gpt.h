// The GUID partition map module: operations of gEFIPartitionModule.
#ifndef PARTITIONING_SYSTEMS_GPT_H
#define PARTITIONING_SYSTEMS_GPT_H

#include <boot/partitions/partitions.h>

#include "gpt_header.h"

static const float kGPTPriority = 0.96f;
// The primary header had to be rebuilt from the backup.
static const float kGPTDirtyPriority = 0.75f;

float efi_gpt_identify_partition(int fd, partition_data* partition,
	void** _cookie);
status_t efi_gpt_scan_partition(int fd, partition_data* partition,
	void* cookie);
void efi_gpt_free_identify_partition_cookie(partition_data* partition,
	void* cookie);
void efi_gpt_free_partition_cookie(partition_data* partition);
void efi_gpt_free_partition_content_cookie(partition_data* partition);

// The children of a table, created through create_child_partition().
status_t gpt_create_children(partition_data* partition,
	const EFI::Header& header);

#endif
