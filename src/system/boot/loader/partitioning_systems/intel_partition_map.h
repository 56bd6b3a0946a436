// The classic PC partition table in memory: up to four primary partitions
// and, for every extended primary, its chain of logical partitions. One
// parse of the whole table (intel_partition_map_parser.h) fills it; the
// map validates the layout and repairs overlaps.
#ifndef PARTITIONING_SYSTEMS_INTEL_PARTITION_MAP_H
#define PARTITIONING_SYSTEMS_INTEL_PARTITION_MAP_H

#include <SupportDefs.h>
#include <util/DoublyLinkedList.h>

static const size_t kPartitionTableSectorSize = 512;
static const uint16 kPartitionTableSignature = 0xAA55;
static const int32 kPrimaryPartitionCount = 4;

struct partition_descriptor {
	uint8 active;
	uint8 begin[3];		// cylinder/head/sector, not read
	uint8 type;
	uint8 end[3];
	uint32 start;		// in blocks
	uint32 size;		// in blocks
} __attribute__((packed));

static_assert(sizeof(partition_descriptor) == 16,
	"partition_descriptor must match the disk layout");

struct partition_table {
	uint8 code_area[446];
	partition_descriptor table[kPrimaryPartitionCount];
	uint16 signature;
} __attribute__((packed));

static_assert(sizeof(partition_table) == kPartitionTableSectorSize,
	"partition_table must match the disk layout");

// Types 0x05, 0x85 and 0x0F link to an extended boot record.
bool is_extended_type(uint8 type);

// One entry of a table. Offsets are bytes from the start of the parsed area.
class Partition {
public:
	Partition();

	// offset = baseOffset + start × blockSize; an entry of size 0 is cleared.
	void SetTo(const partition_descriptor& descriptor, off_t tableOffset,
		off_t baseOffset, uint32 blockSize);
	void Unset();

	bool IsEmpty() const { return fType == 0; }
	bool IsExtended() const { return is_extended_type(fType); }

	off_t PartitionTableOffset() const { return fPartitionTableOffset; }
	off_t Offset() const { return fOffset; }
	off_t Size() const { return fSize; }
	uint32 BlockSize() const { return fBlockSize; }
	uint8 Type() const { return fType; }
	bool Active() const { return fActive; }

	void SetSize(off_t size) { fSize = size; }

	// Cuts the size to end at areaSize when the start lies inside the area
	// and the end beyond it; returns whether it had to.
	bool FitToArea(off_t areaSize);
	bool CheckLocation(off_t areaSize) const;

private:
	off_t fPartitionTableOffset;
	off_t fOffset;
	off_t fSize;
	uint32 fBlockSize;
	uint8 fType;
	bool fActive;
};

class PrimaryPartition;

class LogicalPartition : public Partition,
	public DoublyLinkedListLinkImpl<LogicalPartition> {
public:
	LogicalPartition() : fPrimary(nullptr) {}

	PrimaryPartition* Primary() const { return fPrimary; }
	void SetPrimary(PrimaryPartition* primary) { fPrimary = primary; }

private:
	PrimaryPartition* fPrimary;
};

typedef DoublyLinkedList<LogicalPartition> LogicalPartitionList;

class PrimaryPartition : public Partition {
public:
	PrimaryPartition();
	~PrimaryPartition();

	// Clears the entry and frees its logical partitions.
	void Unset();

	int32 Index() const { return fIndex; }
	void SetIndex(int32 index) { fIndex = index; }

	int32 CountLogicalPartitions() const { return fLogicalPartitionCount; }
	LogicalPartition* LogicalPartitionAt(int32 index) const;
	// Takes ownership.
	void AddLogicalPartition(LogicalPartition* partition);
	LogicalPartitionList& LogicalPartitions() { return fLogicalPartitions; }

private:
	LogicalPartitionList fLogicalPartitions;
	int32 fLogicalPartitionCount;
	int32 fIndex;
};

class PartitionMap {
public:
	PartitionMap();
	~PartitionMap();

	void Unset();

	void Acquire();
	// Deletes the map when the last reference goes.
	void Release();

	PrimaryPartition* PrimaryPartitionAt(int32 index);
	// Numbered: the primaries 0..3, then the logical partitions of
	// primary 0, 1, 2, 3 in chain order.
	int32 CountPartitions() const;
	int32 CountNonEmptyPartitions() const;
	Partition* PartitionAt(int32 index);

	// Validates the layout against the area; overlapping partitions are
	// cleared (same start) or shortened. False when the map is unusable.
	bool Check(off_t areaSize);

private:
	static void _RepairOverlaps(Partition** partitions, int32 count);
	static bool _CheckTableOffsets(Partition** partitions, int32 count,
		const off_t* tables, int32 tableCount);

	PrimaryPartition fPrimaries[kPrimaryPartitionCount];
	int32 fReferenceCount;
};

#endif
