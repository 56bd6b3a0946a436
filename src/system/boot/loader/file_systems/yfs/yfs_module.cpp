// The YFS file-system module: identification and mounting.
#include <boot/partitions/partitions.h>
#include <new>

#include "Directory.h"
#include "yfs_module.h"

static const float kYFSPriority = 0.8f;

float
yfs_identify_file_system(boot::Partition* partition)
{
	YFS::Volume volume(partition);
	return volume.InitCheck() == STATUS_OK ? kYFSPriority : 0.0f;
}

status_t
yfs_get_file_system(boot::Partition* partition, Directory** _root)
{
	YFS::Volume* volume = new(std::nothrow) YFS::Volume(partition);
	if (volume == nullptr)
		return STATUS_NO_MEMORY;
	if (volume->InitCheck() != STATUS_OK) {
		delete volume;
		return STATUS_ERROR;
	}
	// The volume is never freed: its nodes keep pointing at it.
	*_root = volume->TakeRoot();
	return STATUS_OK;
}

file_system_module_info gYFSFileSystemModule = {
	"file_systems/yfs/v1",
	"YFS Filesystem",
	yfs_identify_file_system,
	yfs_get_file_system,
};
