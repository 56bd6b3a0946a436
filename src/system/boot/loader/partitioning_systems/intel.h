// The Intel partition map modules: gIntelPartitionMapModule reads the MBR
// of a whole disk into primary partitions, gIntelExtendedPartitionModule
// turns an extended primary into its logical partitions.
#ifndef PARTITIONING_SYSTEMS_INTEL_H
#define PARTITIONING_SYSTEMS_INTEL_H

#include <boot/partitions/partitions.h>

static const float kIntelMapPriority = 0.81f;
// A valid table without a single partition.
static const float kIntelEmptyMapPriority = 0.5f;
static const float kIntelExtendedPriority = 0.95f;

float pm_identify_partition(int fd, partition_data* partition,
	void** _cookie);
status_t pm_scan_partition(int fd, partition_data* partition, void* cookie);
void pm_free_identify_partition_cookie(partition_data* partition,
	void* cookie);
void pm_free_partition_cookie(partition_data* partition);
void pm_free_partition_content_cookie(partition_data* partition);

float ep_identify_partition(int fd, partition_data* partition,
	void** _cookie);
status_t ep_scan_partition(int fd, partition_data* partition, void* cookie);
void ep_free_identify_partition_cookie(partition_data* partition,
	void* cookie);
void ep_free_partition_cookie(partition_data* partition);
void ep_free_partition_content_cookie(partition_data* partition);

#endif
