#include "intel.h"

#include <new>
#include <stdio.h>
#include <string.h>

#include "gpt_header.h"
#include "intel_partition_map_parser.h"
#include "intel_types.h"
#include "module_ops.h"


static const char kIntelMapPrettyName[] = "Intel Partition Map";
static const uint8 kGPTProtectiveType = 0xEE;


static bool
is_extended_partition(const partition_data* partition)
{
	return partition->type != nullptr
		&& strcmp(partition->type, kIntelExtendedPartitionName) == 0;
}


static bool
has_gpt_protective_entry(PartitionMap* map)
{
	for (int32 i = 0; i < kPrimaryPartitionCount; i++) {
		if (map->PrimaryPartitionAt(i)->Type() == kGPTProtectiveType)
			return true;
	}
	return false;
}


// A protective (or hybrid) MBR in front of a GUID table whose primary
// header is too damaged to show the signature that the parser looks for:
// the disk belongs to the table, whose backup the GPT module can still
// use. A 0xEE entry on a disk with no valid GPT header at all is only a
// stray type byte, and the MBR is the disk's map.
static bool
belongs_to_gpt(int fd, const partition_data* partition, PartitionMap* map)
{
	if (!has_gpt_protective_entry(map) || partition->block_size == 0
		|| partition->size <= 0)
		return false;
	DescriptorReader reader(fd);
	uint64 lastBlock = (uint64)(partition->size - 1) / partition->block_size;
	return gpt_has_valid_header(reader, lastBlock, partition->block_size);
}


// Sets a child's block size, type name, parameters and cookie.
static status_t
set_child(partition_data* child, const partition_data* parent,
	Partition* entry, const char* parameters)
{
	char type[kPartitionTypeStringSize];
	get_partition_type_string(entry->Type(), type);

	child->block_size = parent->block_size;
	child->cookie = entry;
	child->type = strdup(type);
	child->parameters = strdup(parameters);
	if (child->type == nullptr || child->parameters == nullptr)
		return STATUS_NO_MEMORY;
	return STATUS_OK;
}


// #pragma mark - Intel partition map


float
pm_identify_partition(int fd, partition_data* partition, void** _cookie)
{
	if (fd < 0 || partition == nullptr || _cookie == nullptr
		|| is_extended_partition(partition))
		return -1.0f;

	// Only whole devices carry a partition map. Asked before the parse, so
	// that no map is left behind for a refusal.
	if (!is_whole_device_partition(partition->id))
		return -1.0f;

	PartitionMap* map = new(std::nothrow) PartitionMap;
	if (map == nullptr)
		return -1.0f;
	PartitionMapParser parser(fd, 0, partition->size, partition->block_size);
	if (parser.Parse(nullptr, map) != STATUS_OK) {
		map->Release();
		return -1.0f;
	}
	if (belongs_to_gpt(fd, partition, map)) {
		dprintf("intel: GPT protective MBR, ignoring.\n");
		map->Release();
		return -1.0f;
	}

	*_cookie = map;
	return map->CountNonEmptyPartitions() > 0
		? kIntelMapPriority : kIntelEmptyMapPriority;
}


status_t
pm_scan_partition(int fd, partition_data* partition, void* cookie)
{
	if (fd < 0 || partition == nullptr || cookie == nullptr)
		return STATUS_ERROR;

	PartitionMap* map = (PartitionMap*)cookie;
	partition->flags |= kPartitionIsPartitioningSystem;
	partition->status = kPartitionValid;
	partition->content_size = partition->size;
	partition->content_cookie = map;

	int32 created = 0;
	for (int32 i = 0; i < kPrimaryPartitionCount; i++) {
		PrimaryPartition* primary = map->PrimaryPartitionAt(i);
		if (primary->IsEmpty())
			continue;

		partition_data* child = create_child_partition(partition->id, created,
			partition->offset + primary->Offset(), primary->Size(), -1);
		if (child == nullptr) {
			partition->content_cookie = nullptr;
			return STATUS_ERROR;
		}
		created++;

		char parameters[64];
		snprintf(parameters, sizeof(parameters), "type = %u ; active = %d",
			(unsigned)primary->Type(), primary->Active() ? 1 : 0);
		if (set_child(child, partition, primary, parameters) != STATUS_OK) {
			partition->content_cookie = nullptr;
			return STATUS_NO_MEMORY;
		}
	}

	// The content cookie holds its own reference.
	map->Acquire();
	return STATUS_OK;
}


void
pm_free_identify_partition_cookie(partition_data* /*partition*/, void* cookie)
{
	if (cookie != nullptr)
		((PartitionMap*)cookie)->Release();
}


void
pm_free_partition_cookie(partition_data* partition)
{
	if (partition != nullptr)
		partition->cookie = nullptr;
}


void
pm_free_partition_content_cookie(partition_data* partition)
{
	if (partition == nullptr || partition->content_cookie == nullptr)
		return;
	((PartitionMap*)partition->content_cookie)->Release();
	partition->content_cookie = nullptr;
}


// #pragma mark - Intel extended partition


float
ep_identify_partition(int fd, partition_data* partition, void** /*_cookie*/)
{
	if (fd < 0 || partition == nullptr || partition->cookie == nullptr
		|| !is_extended_partition(partition))
		return -1.0f;

	partition_data* parent = get_parent_partition(partition->id);
	if (parent == nullptr || parent->content_type == nullptr
		|| strcmp(parent->content_type, kIntelMapPrettyName) != 0)
		return -1.0f;
	return kIntelExtendedPriority;
}


status_t
ep_scan_partition(int fd, partition_data* partition, void* /*cookie*/)
{
	if (fd < 0 || partition == nullptr || partition->cookie == nullptr)
		return STATUS_ERROR;
	partition_data* parent = get_parent_partition(partition->id);
	if (parent == nullptr)
		return STATUS_ERROR;

	PrimaryPartition* primary = (PrimaryPartition*)partition->cookie;
	partition->status = kPartitionValid;
	partition->flags |= kPartitionIsPartitioningSystem;
	partition->content_size = partition->size;
	partition->content_cookie = primary;

	// Logical offsets are relative to the disk the map was read from.
	int32 created = 0;
	for (int32 i = 0; i < primary->CountLogicalPartitions(); i++) {
		LogicalPartition* logical = primary->LogicalPartitionAt(i);
		// An entry the overlap check cleared holds nothing.
		if (logical->IsEmpty())
			continue;

		partition_data* child = create_child_partition(partition->id, created,
			parent->offset + logical->Offset(), logical->Size(), -1);
		if (child == nullptr) {
			partition->content_cookie = nullptr;
			return STATUS_ERROR;
		}
		created++;

		char parameters[96];
		snprintf(parameters, sizeof(parameters),
			"active %s ;\npartition_table_offset %ld ;\n",
			logical->Active() ? "true" : "false",
			(long)logical->PartitionTableOffset());
		if (set_child(child, partition, logical, parameters) != STATUS_OK) {
			partition->content_cookie = nullptr;
			return STATUS_NO_MEMORY;
		}
	}
	return STATUS_OK;
}


void
ep_free_identify_partition_cookie(partition_data* /*partition*/, void* /*cookie*/)
{
}


void
ep_free_partition_cookie(partition_data* partition)
{
	if (partition != nullptr)
		partition->cookie = nullptr;
}


void
ep_free_partition_content_cookie(partition_data* partition)
{
	// The primary belongs to the map of the whole disk.
	if (partition != nullptr)
		partition->content_cookie = nullptr;
}


partition_module_info gIntelPartitionMapModule = {
	"partitioning_systems/intel/map/v1",
	0,
	partition_module_std_ops,
	"intel",
	kIntelMapPrettyName,
	0,
	pm_identify_partition,
	pm_scan_partition,
	pm_free_identify_partition_cookie,
	pm_free_partition_cookie,
	pm_free_partition_content_cookie,
	{},
};


partition_module_info gIntelExtendedPartitionModule = {
	"partitioning_systems/intel/extended/v1",
	0,
	partition_module_std_ops,
	"intel_extended",
	kIntelExtendedPartitionName,
	0,
	ep_identify_partition,
	ep_scan_partition,
	ep_free_identify_partition_cookie,
	ep_free_partition_cookie,
	ep_free_partition_content_cookie,
	{},
};
