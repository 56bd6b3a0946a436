// Partitions by id in a small chained hash table (ids are handed out in
// sequence, so the low bits spread them evenly), and the budget of child
// partitions: a hostile disk can nest maps that multiply into millions.
#include "partition_registry.h"

#include <stdio.h>
#include <string.h>

using boot::Partition;

static const uint32 kRegistryBuckets = 256;

static Partition* sBuckets[kRegistryBuckets];
static int32 sChildrenCreated;
static bool sBudgetReported;


static Partition*&
bucket_of(partition_id id)
{
	return sBuckets[(uint32)id % kRegistryBuckets];
}


void
partition_registry_add(Partition* partition)
{
	Partition*& head = bucket_of(partition->id);
	partition->RegistryLink().next = head;
	head = partition;
}


// Found through its bucket, not through its own link: after a reset the
// link may name partitions that are long gone.
void
partition_registry_remove(Partition* partition)
{
	Partition** link = &bucket_of(partition->id);
	while (*link != nullptr && *link != partition)
		link = &(*link)->RegistryLink().next;
	if (*link == partition)
		*link = partition->RegistryLink().next;
	partition->RegistryLink().next = nullptr;
}


Partition*
partition_registry_find(partition_id id)
{
	for (Partition* partition = bucket_of(id); partition != nullptr;
			partition = partition->RegistryLink().next) {
		if (partition->id == id)
			return partition;
	}
	return nullptr;
}


bool
partition_budget_take()
{
	if (sChildrenCreated >= kMaxPartitionsPerBoot) {
		if (!sBudgetReported) {
			dprintf("partitions: limit of %d partitions reached, no more are "
				"created\n", (int)kMaxPartitionsPerBoot);
			sBudgetReported = true;
		}
		return false;
	}
	sChildrenCreated++;
	return true;
}


void
reset_partition_budget()
{
	sChildrenCreated = 0;
	sBudgetReported = false;
	memset(sBuckets, 0, sizeof(sBuckets));
}
