// Which partitions of a disk may hold the boot volume: those of the native
// file system's GPT type on a disk whose on-disk GPT matches the one the
// scan parsed, and any partition of another map (or a plain volume) that
// lies within the disk. Shared by the firmware and the host platform, so
// the host tools predict what the firmware loader does.
#ifndef PLATFORM_COMMON_BOOT_PARTITIONS_H
#define PLATFORM_COMMON_BOOT_PARTITIONS_H

#include <SupportDefs.h>

class Node;
template<typename T> class DoublyLinkedList;
typedef DoublyLinkedList<Node> NodeList;
namespace boot {
class Partition;
}

// Whether `partition` is a boot candidate on `device` (whose BlockSize() is
// its logical block size).
bool is_boot_partition_candidate(Node* device, boot::Partition* partition);

// Moves the candidates of device from partitions to bootPartitions, in list
// order; STATUS_ENTRY_NOT_FOUND when bootPartitions is empty afterwards.
status_t move_boot_partition_candidates(Node* device, NodeList* partitions,
	NodeList* bootPartitions);

#endif
