// Reads a PC partition table (the MBR and every extended chain) of an area
// into a PartitionMap and validates it. Read-only.
#ifndef PARTITIONING_SYSTEMS_INTEL_PARTITION_MAP_PARSER_H
#define PARTITIONING_SYSTEMS_INTEL_PARTITION_MAP_PARSER_H

#include "disk_reader.h"
#include "intel_partition_map.h"

// Extended boot records followed per chain; a longer chain is refused.
static const int32 kMaxExtendedPartitionRecords = 128;

class PartitionMapParser {
public:
	PartitionMapParser(int fd, off_t areaOffset, off_t areaSize,
		uint32 blockSize);
	PartitionMapParser(DiskReader& reader, off_t areaOffset, off_t areaSize,
		uint32 blockSize);
	~PartitionMapParser();

	// block: the MBR when the caller has read it already, else null.
	status_t Parse(const uint8* block, PartitionMap* map);

private:
	status_t _Parse(const partition_table& table, bool& hadToFit);
	status_t _ParsePrimary(const partition_table& table, bool& hadToFit);
	status_t _ParseExtended(PrimaryPartition* primary, off_t offset,
		bool& hadToFit);
	status_t _ParseExtendedRecord(PrimaryPartition* primary, off_t offset,
		LogicalPartition& logical, Partition& link, bool& hadToFit);
	bool _SetEntry(Partition& partition, const partition_descriptor& descriptor,
		off_t tableOffset, off_t baseOffset, bool& hadToFit);
	status_t _ReadPartitionTable(off_t offset, partition_table* table = nullptr);

	DescriptorReader fDescriptorReader;
	DiskReader& fReader;
	uint32 fBlockSize;
	off_t fAreaOffset;
	off_t fAreaSize;
	partition_table* fPartitionTable;
	PartitionMap* fMap;
};

#endif
