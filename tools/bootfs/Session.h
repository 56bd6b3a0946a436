// The loader as bootfs runs it: heap, root file system, the images as
// devices, and the partition tree of every image with its volumes mounted.
#ifndef BOOTFS_SESSION_H
#define BOOTFS_SESSION_H

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include <boot/partitions/partitions.h>
#include <boot/stage2.h>

#include "table_entry.h"

// Partition ids: the image index, then per level the partition's number in
// its table as sgdisk and sfdisk count (from 1; logical MBR partitions from
// 5, numbered on the disk: "0.5" is a child of the extended "0.2").
struct PartitionEntry {
	boot::Partition* partition;
	std::string id;
	std::string parentId;	// empty for a whole device
	int32_t image;
	TableEntry table;		// number 0 for a whole device
};

class Session {
public:
	// Starts the loader's heap and file system and offers the images as
	// devices. On failure `error` holds the message.
	bool Start(const std::vector<std::string>& images, uint32_t sectorSize,
		std::string& error);

	// Scans every image for partitions as the loader does, keeping the
	// whole tree, then mounts every partition that holds a file system
	// the loader knows (as mount_file_systems() would). Fails for an
	// image in which the loader recognises nothing.
	bool ScanAndMount(std::string& error);

	stage2_args* Args() { return &fArgs; }
	const std::vector<std::string>& Images() const { return fImages; }

	// In tree order: each partition followed by its children.
	const std::vector<PartitionEntry>& Partitions() const
		{ return fPartitions; }
	const PartitionEntry* Find(const boot::Partition* partition) const;

private:
	void _NameVolumes();
	void _AddTree(boot::Partition* partition, const std::string& id,
		const std::string& parentId, int32_t image, const TableEntry& table,
		const std::map<boot::Partition*, std::vector<boot::Partition*>>&
			children);

	stage2_args fArgs = {};
	std::vector<std::string> fImages;
	std::vector<PartitionEntry> fPartitions;
};

// The loader's message for a status code.
std::string loader_error_text(int status);

#endif
