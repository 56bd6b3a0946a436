/*
 * Adds permission bits and the modification time to an EntryInfo from the inode of a node on a YFS
 * volume, and leaves entries of other volumes as they are. The content type of the volume's
 * partition decides, and the casts to the YFS classes rely on that check.
 */
#include "file_system_details.h"

#include <string.h>

#include <boot/partitions/partitions.h>
#include <file_systems/yfs/Directory.h>
#include <file_systems/yfs/File.h>

// YFS keeps the creation and modification times in the inode bytes the
// loader passes over, as seconds in the upper 48 bits.
static const size_t kModifiedTimeOffset = 8;


static void
add_yfs_details(Node* node, EntryInfo& info)
{
	const YFS::Stream& stream = is_directory(info.mode)
		? static_cast<YFS::Directory*>(node)->GetStream()
		: static_cast<YFS::File*>(node)->GetStream();
	// Keeps the loader's type bits and replaces just the low twelve.
	info.mode = (info.mode & ~07777) | (stream.mode & 07777);
	int64_t time;
	memcpy(&time, stream.unused_28 + kModifiedTimeOffset, sizeof(time));
	// The shift drops the lower 16 bits: 0x50000 becomes 5 seconds. Zero and negative values
	// become 0, "not kept".
	info.modifiedTime = time > 0 ? time >> 16 : 0;
	info.detailed = true;
}


void
add_file_system_details(Node* volumeRoot, Node* node, EntryInfo& info)
{
	boot::Partition* partition;
	if (volumeRoot == nullptr || volumeRoot == gRoot || node == gRoot
		|| gRoot->GetPartitionFor(static_cast<Directory*>(volumeRoot),
			&partition) != STATUS_OK
		|| partition->content_type == nullptr)
		return;
	if (strcmp(partition->content_type, "YFS Filesystem") == 0
		&& (is_directory(info.mode) || is_file(info.mode)
			|| is_link(info.mode)))
		add_yfs_details(node, info);
}
