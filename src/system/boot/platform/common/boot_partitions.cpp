// The boot partition rule shared by the firmware and the host platform.
#include "boot_partitions.h"

#include <boot/partitions/partitions.h>
#include <partitioning_systems/gpt_header.h>
#include <partitioning_systems/gpt_types.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

static const char* const kGPTContentType = "GUID Partition Map";
static const char* const kNativeFileSystemType = "Yeo File System";


// Whether the GPT that the scan parsed is still the one on the disk, and
// the partition's entry in it is of the native file system's type.
static bool
is_native_gpt_partition(Node* device, boot::Partition* partition)
{
	const EFI::Header* header
		= (const EFI::Header*)partition->ParentContentCookie();
	if (header == nullptr || header->InitCheck() != STATUS_OK)
		return false;

	uint32 blockSize = device->BlockSize();
	if (blockSize < sizeof(gpt_table_header))
		return false;
	uint8* block = (uint8*)malloc(blockSize);
	if (block == nullptr)
		return false;
	gpt_table_header diskHeader;
	bool sameHeader = device->ReadAt(nullptr, blockSize, block, blockSize)
			== (ssize_t)blockSize
		&& memcmp(block, &header->PrimaryHeader(), kGPTHeaderSize) == 0;
	memcpy(&diskHeader, block, sizeof(diskHeader));
	free(block);
	if (!sameHeader)
		return false;

	uint32 index = (uint32)(addr_t)partition->cookie;
	if (index >= header->EntryCount()
		|| diskHeader.entry_size < sizeof(gpt_partition_entry))
		return false;

	// The on-disk entry at the array's own stride, in checked 64 bits.
	uint64 entryOffset;
	uint64 position;
	if (__builtin_mul_overflow((uint64)index, (uint64)diskHeader.entry_size,
			&entryOffset)
		|| __builtin_mul_overflow(diskHeader.entries_block, (uint64)blockSize,
			&position)
		|| __builtin_add_overflow(position, entryOffset, &position)
		|| position > (uint64)LLONG_MAX)
		return false;

	gpt_partition_entry diskEntry;
	if (device->ReadAt(nullptr, (off_t)position, &diskEntry, sizeof(diskEntry))
			!= (ssize_t)sizeof(diskEntry))
		return false;
	gpt_partition_entry entry = header->EntryAt(index);
	if (memcmp(&diskEntry, &entry, sizeof(entry)) != 0)
		return false;

	const char* type = get_partition_type(entry.partition_type);
	return type != nullptr && strcmp(type, kNativeFileSystemType) == 0;
}


bool
is_boot_partition_candidate(Node* device, boot::Partition* partition)
{
	// gPartitions also holds what earlier devices left: only this device's
	// own partitions count.
	if (partition->IsPartitioningSystem()
		|| get_node_from(partition->FD()) != device)
		return false;

	const char* parentType = partition->ParentContentType();
	if (parentType != nullptr && strcmp(parentType, kGPTContentType) == 0)
		return is_native_gpt_partition(device, partition);

	off_t end;
	return !__builtin_add_overflow(partition->offset, partition->size, &end)
		&& end <= device->Size();
}


status_t
move_boot_partition_candidates(Node* device, NodeList* partitions,
	NodeList* bootPartitions)
{
	Node* next;
	for (Node* node = partitions->Head(); node != nullptr; node = next) {
		next = NodeList::GetNext(node);
		boot::Partition* partition = static_cast<boot::Partition*>(node);
		if (!is_boot_partition_candidate(device, partition))
			continue;
		partitions->Remove(partition);
		bootPartitions->Add(partition);
	}
	return bootPartitions->IsEmpty() ? STATUS_ENTRY_NOT_FOUND : STATUS_OK;
}
