// The live partitions by id, so that the modules' callbacks find a
// partition in constant time, and the number of child partitions one boot
// may create.
#ifndef PARTITION_REGISTRY_H
#define PARTITION_REGISTRY_H

#include <boot/partitions/partitions.h>

void partition_registry_add(boot::Partition* partition);
void partition_registry_remove(boot::Partition* partition);
// The live partition with this id, or null.
boot::Partition* partition_registry_find(partition_id id);

// Takes one child partition from the boot's budget; false (logged once)
// when the budget is used up.
bool partition_budget_take();

#endif
