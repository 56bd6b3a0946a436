/*
 * Finds the partition table entry behind a child partition and copies its number and type.
 * table_entry_of() picks the reader by the parent's content type, which also settles what the
 * untyped cookies stand for. A reader that finds no entry changes nothing, and the number then
 * comes from the child's position.
 */
#include "table_entry.h"

#include <partitioning_systems/gpt_header.h>
#include <partitioning_systems/intel_partition_map.h>

namespace {

std::string
guid_text(const guid_t& guid)
{
	char text[48];
	guid_to_string(guid, text, sizeof(text));
	return text;
}


// The child cookie of the GPT module is the entry index.
void
describe_gpt_entry(const boot::Partition* child, TableEntry& entry)
{
	const EFI::Header* header
		= static_cast<const EFI::Header*>(child->ParentContentCookie());
	// The cookie is the index itself and not an address, so a null cookie is the valid entry 0,
	// numbered 1.
	addr_t index = (addr_t)child->cookie;
	if (header == nullptr || index >= header->EntryCount())
		return;
	gpt_partition_entry table = header->EntryAt(index);
	entry.number = index + 1;
	entry.numberedOnDisk = true;
	entry.typeGUID = guid_text(table.partition_type);
	entry.uniqueGUID = guid_text(table.unique_guid);
}


// The child cookies of the Intel modules are the map's partitions; logical
// partitions are numbered from 5 across the whole map, as sfdisk does.
void
describe_intel_entry(const boot::Partition* child, bool logical,
	TableEntry& entry)
{
	if (child->cookie == nullptr)
		return;
	if (!logical) {
		PrimaryPartition* primary = (PrimaryPartition*)child->cookie;
		entry.number = primary->Index() + 1;
		entry.numberedOnDisk = true;
		entry.typeByte = primary->Type();
		return;
	}
	// The child's parent is the extended partition, and the map is the cookie of the table which
	// that partition lies in.
	const boot::Partition* extended = child->Parent();
	PartitionMap* map = extended != nullptr
		? (PartitionMap*)extended->ParentContentCookie() : nullptr;
	if (map == nullptr)
		return;
	// Slots 0 to 3 belong to the primary partitions, so the search starts at 4, which gives number
	// 5. The cookie is matched by address.
	for (int32 i = 4; i < map->CountPartitions(); i++) {
		if (map->PartitionAt(i) == child->cookie) {
			entry.number = i + 1;
			entry.numberedOnDisk = true;
			entry.typeByte = map->PartitionAt(i)->Type();
			return;
		}
	}
}

}	// namespace


TableEntry
table_entry_of(const boot::Partition* child, size_t position)
{
	TableEntry entry;
	const char* parentType = child->ParentContentType();
	std::string type = parentType != nullptr ? parentType : "";
	if (type == "GUID Partition Map")
		describe_gpt_entry(child, entry);
	else if (type == "Intel Partition Map")
		describe_intel_entry(child, false, entry);
	else if (type == "Intel Extended Partition")
		describe_intel_entry(child, true, entry);
	// Position 2 gives number 3 here, and numberedOnDisk stays false to mark it as counted and not
	// read.
	if (entry.number == 0)
		entry.number = position + 1;
	return entry;
}
