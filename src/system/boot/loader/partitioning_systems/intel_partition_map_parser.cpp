#include "intel_partition_map_parser.h"

#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gpt_structures.h"


PartitionMapParser::PartitionMapParser(int fd, off_t areaOffset,
	off_t areaSize, uint32 blockSize)
	:
	fDescriptorReader(fd),
	fReader(fDescriptorReader),
	fBlockSize(blockSize),
	fAreaOffset(areaOffset),
	fAreaSize(areaSize),
	fPartitionTable(nullptr),
	fMap(nullptr)
{
}


PartitionMapParser::PartitionMapParser(DiskReader& reader, off_t areaOffset,
	off_t areaSize, uint32 blockSize)
	:
	fDescriptorReader(-1),
	fReader(reader),
	fBlockSize(blockSize),
	fAreaOffset(areaOffset),
	fAreaSize(areaSize),
	fPartitionTable(nullptr),
	fMap(nullptr)
{
}


PartitionMapParser::~PartitionMapParser()
{
	free(fPartitionTable);
}


status_t
PartitionMapParser::Parse(const uint8* block, PartitionMap* map)
{
	if (map == nullptr)
		return STATUS_BAD_VALUE;
	fMap = map;
	fMap->Unset();

	partition_table table;
	if (block != nullptr)
		memcpy(&table, block, sizeof(table));
	else {
		status_t status = _ReadPartitionTable(0, &table);
		if (status != STATUS_OK)
			return status;
	}
	if (table.signature != kPartitionTableSignature)
		return STATUS_BAD_DATA;

	bool hadToFit = false;
	status_t status = _Parse(table, hadToFit);
	if (fBlockSize == kPartitionTableSectorSize) {
		if (status == STATUS_OK && !fMap->Check(fAreaSize))
			status = STATUS_BAD_DATA;
		return status;
	}

	// Tools often write sector counts of 512 bytes on disks with larger
	// blocks: try that reading when the native one does not fit the disk.
	int32 nativeCount = status == STATUS_OK
		? fMap->CountNonEmptyPartitions() : 0;
	if (status == STATUS_OK && !hadToFit && fMap->Check(fAreaSize))
		return STATUS_OK;

	uint32 nativeBlockSize = fBlockSize;
	fBlockSize = kPartitionTableSectorSize;
	hadToFit = false;
	status = _Parse(table, hadToFit);
	if (status == STATUS_OK && !hadToFit
		&& fMap->CountNonEmptyPartitions() >= nativeCount
		&& fMap->Check(fAreaSize))
		return STATUS_OK;

	fBlockSize = nativeBlockSize;
	hadToFit = false;
	status = _Parse(table, hadToFit);
	if (status == STATUS_OK && !fMap->Check(fAreaSize))
		status = STATUS_BAD_DATA;
	return status;
}


status_t
PartitionMapParser::_Parse(const partition_table& table, bool& hadToFit)
{
	fMap->Unset();
	return _ParsePrimary(table, hadToFit);
}


status_t
PartitionMapParser::_ParsePrimary(const partition_table& table,
	bool& hadToFit)
{
	for (int32 i = 0; i < kPrimaryPartitionCount; i++) {
		PrimaryPartition* primary = fMap->PrimaryPartitionAt(i);
		primary->SetTo(table.table[i], 0, 0, fBlockSize);
		if (primary->FitToArea(fAreaSize))
			hadToFit = true;
		if (!primary->CheckLocation(fAreaSize))
			primary->Unset();
	}

	fPartitionTable = (partition_table*)malloc(sizeof(partition_table));
	if (fPartitionTable == nullptr)
		return STATUS_NO_MEMORY;

	status_t status = STATUS_OK;
	for (int32 i = 0; i < kPrimaryPartitionCount && status == STATUS_OK; i++) {
		PrimaryPartition* primary = fMap->PrimaryPartitionAt(i);
		if (primary->IsExtended())
			status = _ParseExtended(primary, primary->Offset(), hadToFit);
	}

	free(fPartitionTable);
	fPartitionTable = nullptr;
	return status;
}


// Follows the chain of extended boot records of one extended primary. A
// broken link ends the chain quietly; so, with a log line, does a chain that
// comes back to a record it has read or runs longer than any real disk has.
// What was read up to there is kept: the primaries and the first logical
// partitions are still good, and one bad link must not hide them.
status_t
PartitionMapParser::_ParseExtended(PrimaryPartition* primary, off_t offset,
	bool& hadToFit)
{
	off_t visited[kMaxExtendedPartitionRecords];
	for (int32 count = 0; ; count++) {
		if (count == kMaxExtendedPartitionRecords) {
			dprintf("intel: extended partition %d: chain longer than %d "
				"records, the rest is ignored\n", (int)primary->Index(),
				(int)kMaxExtendedPartitionRecords);
			return STATUS_OK;
		}
		for (int32 i = 0; i < count; i++) {
			if (visited[i] == offset) {
				dprintf("intel: extended partition %d: chain loops back to "
					"offset %ld, ending it there\n", (int)primary->Index(),
					(long)offset);
				return STATUS_OK;
			}
		}
		visited[count] = offset;

		if (_ReadPartitionTable(offset) != STATUS_OK
			|| fPartitionTable->signature != kPartitionTableSignature)
			return STATUS_OK;

		LogicalPartition logical;
		Partition link;
		status_t status = _ParseExtendedRecord(primary, offset, logical, link,
			hadToFit);
		if (status != STATUS_OK)
			return status;

		if (!logical.IsEmpty()) {
			LogicalPartition* copy = new(std::nothrow) LogicalPartition(logical);
			if (copy == nullptr)
				return STATUS_NO_MEMORY;
			primary->AddLogicalPartition(copy);
		}
		if (link.IsEmpty())
			return STATUS_OK;
		offset = link.Offset();
	}
}


// Splits one extended boot record into its logical partition and its link
// to the next record; either may be missing, neither may come twice.
status_t
PartitionMapParser::_ParseExtendedRecord(PrimaryPartition* primary,
	off_t offset, LogicalPartition& logical, Partition& link, bool& hadToFit)
{
	for (int32 i = 0; i < kPrimaryPartitionCount; i++) {
		const partition_descriptor& descriptor = fPartitionTable->table[i];
		if (descriptor.type == 0 || descriptor.size == 0)
			continue;

		bool isLink = is_extended_type(descriptor.type);
		Partition& entry = isLink ? link : logical;
		if (!entry.IsEmpty()) {
			dprintf("intel: extended boot record at %ld holds two %s\n",
				(long)offset, isLink ? "links" : "logical partitions");
			return STATUS_BAD_DATA;
		}
		// A logical partition starts relative to its own record, a link
		// relative to the extended partition.
		off_t base = isLink ? primary->Offset() : offset;
		if (!_SetEntry(entry, descriptor, offset, base, hadToFit))
			return STATUS_BAD_DATA;
	}
	return STATUS_OK;
}


bool
PartitionMapParser::_SetEntry(Partition& partition,
	const partition_descriptor& descriptor, off_t tableOffset,
	off_t baseOffset, bool& hadToFit)
{
	partition.SetTo(descriptor, tableOffset, baseOffset, fBlockSize);
	if (partition.FitToArea(fAreaSize))
		hadToFit = true;
	return partition.CheckLocation(fAreaSize);
}


status_t
PartitionMapParser::_ReadPartitionTable(off_t offset, partition_table* table)
{
	if (table == nullptr)
		table = fPartitionTable;
	if (offset < 0 || offset > fAreaSize - (off_t)kPartitionTableSectorSize)
		return STATUS_BAD_VALUE;

	off_t position = fAreaOffset + offset;
	status_t status = read_fully(fReader, position, table,
		kPartitionTableSectorSize);
	if (status != STATUS_OK)
		return status;

	// A GPT header right behind the table: the disk belongs to the GPT
	// module, whose protective MBR this only is.
	char signature[sizeof(kGPTSignature)];
	status = read_fully(fReader, position + kPartitionTableSectorSize,
		signature, sizeof(signature));
	if (status != STATUS_OK)
		return status;
	if (memcmp(signature, kGPTSignature, sizeof(signature)) == 0) {
		dprintf("intel: Found GPT signature, ignoring.\n");
		return STATUS_BAD_DATA;
	}
	return STATUS_OK;
}
