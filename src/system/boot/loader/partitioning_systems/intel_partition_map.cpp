/*
 * Turns table entries into byte ranges and judges whether the resulting layout can be used. An
 * entry is filled by SetTo(), trimmed by FitToArea() and tested by CheckLocation(), in that order.
 * Check() then tests all entries of the map, gathers data partitions and table positions into two
 * sorted arrays, repairs overlaps and compares the tables with the repaired ranges. The primaries
 * are members of the map, while logical partitions live on the heap and belong to their primary.
 */
#include "intel_partition_map.h"

#include <stdlib.h>


bool
is_extended_type(uint8 type)
{
	// The mask drops bit 7, so 0x05 and 0x85 both match; 0x0F is compared whole, so 0x8F is not
	// extended.
	return (type & 0x7F) == 0x05 || type == 0x0F;
}


// #pragma mark - Partition


Partition::Partition()
	:
	fPartitionTableOffset(0),
	fOffset(0),
	fSize(0),
	fBlockSize(0),
	fType(0),
	fActive(false)
{
}


void
Partition::SetTo(const partition_descriptor& descriptor, off_t tableOffset,
	off_t baseOffset, uint32 blockSize)
{
	// Set before the size test, because CheckLocation() refuses a block size of 0 even for an
	// empty entry.
	fBlockSize = blockSize;
	if (descriptor.size == 0) {
		Unset();
		return;
	}

	fPartitionTableOffset = tableOffset;
	fType = descriptor.type;
	fActive = descriptor.active != 0;
	// A location that leaves off_t is made invalid (negative), so that
	// CheckLocation() refuses it.
	off_t start;
	if (__builtin_mul_overflow((off_t)descriptor.start, (off_t)blockSize,
			&start)
		|| __builtin_add_overflow(baseOffset, start, &fOffset)
		|| __builtin_mul_overflow((off_t)descriptor.size, (off_t)blockSize,
			&fSize)) {
		fOffset = -1;
		fSize = 0;
	}
}


// Leaves fBlockSize alone, so an entry cleared after SetTo() still passes CheckLocation() and does
// not fail the whole map.
void
Partition::Unset()
{
	fPartitionTableOffset = 0;
	fOffset = 0;
	fSize = 0;
	fType = 0;
	fActive = false;
}


bool
Partition::FitToArea(off_t areaSize)
{
	// In an area of 10240 bytes, an entry at 8192 with size 4096 is cut to 2048.
	if (fOffset < 0 || fOffset >= areaSize || fSize <= areaSize - fOffset)
		return false;
	fSize = areaSize - fOffset;
	return true;
}


bool
Partition::CheckLocation(off_t areaSize) const
{
	if (fBlockSize == 0 || fPartitionTableOffset % fBlockSize != 0
		|| fOffset % fBlockSize != 0 || fSize % fBlockSize != 0)
		return false;
	if (fPartitionTableOffset >= areaSize || fPartitionTableOffset < 0
		|| fOffset < 0)
		return false;
	// Subtracting from areaSize avoids the sum fOffset + fSize, which could overflow; an entry may
	// start exactly at areaSize only with size 0.
	return fOffset <= areaSize && fSize <= areaSize - fOffset;
}


// #pragma mark - PrimaryPartition


PrimaryPartition::PrimaryPartition()
	:
	fLogicalPartitionCount(0),
	fIndex(0)
{
}


PrimaryPartition::~PrimaryPartition()
{
	Unset();
}


void
PrimaryPartition::Unset()
{
	while (LogicalPartition* logical = fLogicalPartitions.Head()) {
		fLogicalPartitions.Remove(logical);
		delete logical;
	}
	fLogicalPartitionCount = 0;
	Partition::Unset();
}


LogicalPartition*
PrimaryPartition::LogicalPartitionAt(int32 index) const
{
	if (index < 0 || index >= fLogicalPartitionCount)
		return nullptr;
	LogicalPartition* logical = fLogicalPartitions.Head();
	for (int32 i = 0; i < index && logical != nullptr; i++)
		logical = fLogicalPartitions.GetNext(logical);
	return logical;
}


// The partition must come from new, since Unset() deletes it.
void
PrimaryPartition::AddLogicalPartition(LogicalPartition* partition)
{
	partition->SetPrimary(this);
	fLogicalPartitions.Add(partition);
	fLogicalPartitionCount++;
}


// #pragma mark - PartitionMap


PartitionMap::PartitionMap()
	:
	fReferenceCount(1)
{
	for (int32 i = 0; i < kPrimaryPartitionCount; i++)
		fPrimaries[i].SetIndex(i);
}


PartitionMap::~PartitionMap()
{
}


void
PartitionMap::Unset()
{
	for (int32 i = 0; i < kPrimaryPartitionCount; i++)
		fPrimaries[i].Unset();
}


void
PartitionMap::Acquire()
{
	__atomic_add_fetch(&fReferenceCount, 1, __ATOMIC_SEQ_CST);
}


void
PartitionMap::Release()
{
	// The decrement returns the new count, so just one caller sees 0 and deletes.
	if (__atomic_sub_fetch(&fReferenceCount, 1, __ATOMIC_SEQ_CST) == 0)
		delete this;
}


PrimaryPartition*
PartitionMap::PrimaryPartitionAt(int32 index)
{
	if (index < 0 || index >= kPrimaryPartitionCount)
		return nullptr;
	return &fPrimaries[index];
}


int32
PartitionMap::CountPartitions() const
{
	// Empty primaries count too, which keeps the numbers of logical partitions starting at 4.
	int32 count = kPrimaryPartitionCount;
	for (int32 i = 0; i < kPrimaryPartitionCount; i++)
		count += fPrimaries[i].CountLogicalPartitions();
	return count;
}


int32
PartitionMap::CountNonEmptyPartitions() const
{
	int32 count = 0;
	for (int32 i = 0; i < kPrimaryPartitionCount; i++) {
		if (!fPrimaries[i].IsEmpty())
			count++;
		LogicalPartition* logical = fPrimaries[i].LogicalPartitionAt(0);
		for (; logical != nullptr; logical = LogicalPartitionList::GetNext(logical)) {
			if (!logical->IsEmpty())
				count++;
		}
	}
	return count;
}


Partition*
PartitionMap::PartitionAt(int32 index)
{
	if (index < 0)
		return nullptr;
	if (index < kPrimaryPartitionCount)
		return &fPrimaries[index];

	// If primary 1 has two logical partitions and primary 3 has one, index 6 becomes 2 here, then
	// 0 after primary 1, and yields the first one of primary 3.
	index -= kPrimaryPartitionCount;
	for (int32 i = 0; i < kPrimaryPartitionCount; i++) {
		int32 count = fPrimaries[i].CountLogicalPartitions();
		if (index < count)
			return fPrimaries[i].LogicalPartitionAt(index);
		index -= count;
	}
	return nullptr;
}


static int
compare_offsets(const void* _a, const void* _b)
{
	off_t a = (*(Partition* const*)_a)->Offset();
	off_t b = (*(Partition* const*)_b)->Offset();
	return a < b ? -1 : (a > b ? 1 : 0);
}


static int
compare_table_offsets(const void* _a, const void* _b)
{
	off_t a = *(const off_t*)_a;
	off_t b = *(const off_t*)_b;
	return a < b ? -1 : (a > b ? 1 : 0);
}


bool
PartitionMap::Check(off_t areaSize)
{
	int32 partitionCount = CountPartitions();
	for (int32 i = 0; i < partitionCount; i++) {
		if (!PartitionAt(i)->CheckLocation(areaSize))
			return false;
	}

	// Only partitions holding data can overlap; empty entries all sit at 0.
	// The tables are taken before the overlap repair clears any entry.
	Partition** partitions = (Partition**)malloc(
		partitionCount * sizeof(Partition*));
	// One slot per logical partition plus one for the table at 0 that the primaries share.
	off_t* tables = (off_t*)malloc(
		(partitionCount - kPrimaryPartitionCount + 1) * sizeof(off_t));
	if (partitions == nullptr || tables == nullptr) {
		free(partitions);
		free(tables);
		return false;
	}

	int32 count = 0;
	int32 tableCount = 0;
	tables[tableCount++] = 0;
	for (int32 i = 0; i < partitionCount; i++) {
		Partition* partition = PartitionAt(i);
		// An extended primary encloses its logical partitions and would count as overlapping them.
		if (!partition->IsEmpty() && !partition->IsExtended())
			partitions[count++] = partition;
		if (i >= kPrimaryPartitionCount)
			tables[tableCount++] = partition->PartitionTableOffset();
	}
	qsort(partitions, count, sizeof(Partition*), compare_offsets);
	qsort(tables, tableCount, sizeof(off_t), compare_table_offsets);

	_RepairOverlaps(partitions, count);
	// Runs after the repair, so a table in a stretch cut from a partition is accepted.
	bool valid = _CheckTableOffsets(partitions, count, tables, tableCount);

	free(partitions);
	free(tables);
	return valid;
}


// Walking in offset order: a partition that starts where the previous one
// does replaces it, one that starts inside it cuts it short.
void
PartitionMap::_RepairOverlaps(Partition** partitions, int32 count)
{
	for (int32 i = 1; i < count; i++) {
		Partition* previous = partitions[i - 1];
		Partition* current = partitions[i];
		// Partitions at 100 with size 200 and at 200 with size 200 overlap: the first is cut to
		// size 100.
		if (current->Offset() >= previous->Offset() + previous->Size())
			continue;
		if (current->Offset() == previous->Offset())
			previous->Unset();
		else
			previous->SetSize(current->Offset() - previous->Offset());
	}
}


// No table may lie inside a partition, and no two tables in one place.
bool
PartitionMap::_CheckTableOffsets(Partition** partitions, int32 count,
	const off_t* tables, int32 tableCount)
{
	for (int32 i = 0; i < tableCount; i++) {
		if (i > 0 && tables[i] == tables[i - 1])
			return false;
		for (int32 j = 0; j < count; j++) {
			Partition* partition = partitions[j];
			// A partition cleared by the repair has size 0 and matches nothing, while one that
			// starts at 0 covers the first table and fails the map.
			if (partition->Offset() <= tables[i]
				&& tables[i] < partition->Offset() + partition->Size())
				return false;
		}
	}
	return true;
}
