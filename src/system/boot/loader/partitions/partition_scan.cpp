// Scanning whole devices, and the callbacks through which the partitioning
// modules create and find partitions by id.
#include <boot/partitions/partitions.h>

#include <fcntl.h>
#include <new>
#include <stdio.h>
#include <unistd.h>

using boot::Partition;

// A partition counts as live only while it hangs in this list or in the child list of a partition
// that does. Devices are entered before their scan, and the scan moves the children worth keeping
// here.
NodeList gPartitions;
NodeList gBootDevices;


Partition*
create_device_partition(int fd)
{
	Partition* partition = new(std::nothrow) Partition(fd);
	if (partition == nullptr)
		return nullptr;

	// The whole device, in the device's own logical blocks.
	Node* device = get_node_from(fd);
	partition->block_size = device != nullptr ? device->BlockSize() : 512;
	partition->size = partition->Size();
	// Entered before the scan, because the module callbacks look their partition up by id and
	// Lookup() ignores one that is in no list.
	gPartitions.Add(partition);
	return partition;
}


status_t
add_partitions_for(int fd, bool mountFileSystems, bool isBootDevice)
{
	dprintf("add_partitions_for(fd = %d, mountFS = %s)\n", fd,
		mountFileSystems ? "yes" : "no");

	Partition* partition = create_device_partition(fd);
	if (partition == nullptr)
		return STATUS_NO_MEMORY;

	status_t status = partition->Scan(mountFileSystems, isBootDevice);

	// Its children, if any, are in gPartitions already.
	bool keep = (status == STATUS_OK && partition->IsFileSystem())
		|| (!partition->IsPartitioningSystem() && !mountFileSystems);
	// With mounting, only a mounted file system stays; without it, whatever is not a partition
	// map. A disk whose map was scanned goes either way, while its children already moved to
	// gPartitions live on without a parent.
	if (!keep) {
		gPartitions.Remove(partition);
		delete partition;
	}
	return STATUS_OK;
}


status_t
add_partitions_for(Node* device, bool mountFileSystems, bool isBootDevice)
{
	dprintf("add_partitions_for(%p, mountFS = %s)\n", device,
		mountFileSystems ? "yes" : "no");

	int fd = open_node(device, O_RDONLY);
	if (fd < STATUS_OK)
		return fd;

	status_t status = add_partitions_for(fd, mountFileSystems, isBootDevice);
	if (status != STATUS_OK)
		dprintf("add_partitions_for(%d) failed: %x\n", fd, (unsigned)status);

	// The partition reads through its own duplicate of the descriptor.
	close(fd);
	return STATUS_OK;
}


partition_data*
create_child_partition(partition_id parentID, int32 /*index*/, off_t offset,
	off_t size, partition_id /*childID*/)
{
	Partition* parent = Partition::Lookup(parentID);
	if (parent == nullptr) {
		dprintf("creating partition failed: could not find partition.\n");
		return nullptr;
	}

	Partition* child = parent->AddChild();
	if (child == nullptr) {
		dprintf("creating partition failed: no memory\n");
		return nullptr;
	}

	// Counted from the start of the device, not of the parent: with offset 1048576, byte 512 of
	// the child is read at 1049088.
	child->offset = offset;
	child->size = size;
	dprintf("new child partition!\n");
	return child;
}


partition_data*
get_child_partition(partition_id id, int32 index)
{
	dprintf("get_child_partition(id = %d, index = %d)\n", (int)id, (int)index);
	return nullptr;
}


partition_data*
get_parent_partition(partition_id id)
{
	Partition* partition = Partition::Lookup(id);
	if (partition == nullptr) {
		dprintf("could not find parent partition.\n");
		return nullptr;
	}
	return partition->Parent();
}


// Goes by depth because a child that outlived its map has no parent either, but keeps its depth.
bool
is_whole_device_partition(partition_id id)
{
	Partition* partition = Partition::Lookup(id);
	return partition != nullptr && partition->Depth() == 0;
}
