// A child partition's entry in its parent's partition table, as the disk
// tools show it: its number and its type and unique GUIDs (GPT) or its type
// byte (MBR).
#ifndef BOOTFS_TABLE_ENTRY_H
#define BOOTFS_TABLE_ENTRY_H

#include <string>

#include <boot/partitions/partitions.h>

struct TableEntry {
	int number = 0;				// 0: not known (a whole device)
	bool numberedOnDisk = false;	// the table's own number, not the child's
								// position (logical MBR partitions: the
								// disk's, from 5)
	std::string typeGUID;		// GPT
	std::string uniqueGUID;
	int typeByte = -1;			// MBR
};

// `position` is the child's index among its parent's children.
TableEntry table_entry_of(const boot::Partition* child, size_t position);

#endif
