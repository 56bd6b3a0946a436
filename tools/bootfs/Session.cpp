#include "Session.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boot/memory/heap.h>
#include <boot/platform.h>
#include <boot/vfs/vfs.h>

#include "host_devices.h"
#include "host_platform.h"
#include "host_vfs.h"
#include <quelt_names.h>



std::string
loader_error_text(int status)
{
	const char* text = quelt_strerror(status);
	return text != nullptr ? text : "unknown error";
}


// The host's own verdict on an image file, clearer than the loader's.
static bool
check_image_file(const std::string& path, std::string& error)
{
	struct stat info;
	if (stat(path.c_str(), &info) != 0) {
		error = path + ": " + strerror(errno);
		return false;
	}
	if (S_ISDIR(info.st_mode)) {
		error = path + ": is a directory, not a disk image";
		return false;
	}
	int fd = open(path.c_str(), O_RDONLY);
	if (fd < 0) {
		error = path + ": " + strerror(errno);
		return false;
	}
	close(fd);
	return true;
}


bool
Session::Start(const std::vector<std::string>& images, uint32_t sectorSize,
	std::string& error)
{
	fImages = images;
	for (const std::string& path : fImages) {
		if (!check_image_file(path, error))
			return false;
	}

	host_platform_init_console();
	if (heap_init(&fArgs) != STATUS_OK) {
		error = "the loader heap could not be set up";
		return false;
	}
	if (vfs_init(&fArgs) != STATUS_OK) {
		error = "the loader's file system could not be set up";
		return false;
	}

	for (const std::string& path : fImages) {
		int32 index = host_devices_add_image(path.c_str(), sectorSize);
		if (index < 0) {
			error = path + ": cannot be read: " + loader_error_text(index);
			return false;
		}
	}
	return true;
}


bool
Session::ScanAndMount(std::string& error)
{
	if (platform_add_boot_device(&fArgs, &gBootDevices) != STATUS_OK) {
		error = "no image can be used as a disk";
		return false;
	}

	// The loader's scan with mountFileSystems false keeps every descendant
	// in gPartitions with its parent; the whole-device partitions are kept
	// here instead of being dropped, so the tree stays complete.
	std::vector<boot::Partition*> devices(fImages.size(), nullptr);
	for (size_t i = 0; i < fImages.size(); i++) {
		Node* device = host_devices_node(i);
		int fd = device != nullptr ? open_node(device, kQueltOpenReadOnly) : -1;
		if (fd < 0) {
			error = fImages[i] + ": cannot be opened by the loader";
			return false;
		}
		devices[i] = create_device_partition(fd);
		if (devices[i] != nullptr)
			devices[i]->Scan(false, false);
		quelt_close(fd);
		if (devices[i] == nullptr) {
			error = "out of loader memory";
			return false;
		}
	}

	// Then what mount_file_systems() does: every partition that is not a
	// map is scanned again with mounting.
	for (Node* node = gPartitions.Head(); node != nullptr;
			node = NodeList::GetNext(node)) {
		boot::Partition* partition = static_cast<boot::Partition*>(node);
		if (!partition->IsPartitioningSystem() && !partition->IsFileSystem())
			partition->Scan(true, false);
	}

	std::map<boot::Partition*, std::vector<boot::Partition*>> children;
	for (Node* node = gPartitions.Head(); node != nullptr;
			node = NodeList::GetNext(node)) {
		boot::Partition* partition = static_cast<boot::Partition*>(node);
		if (partition->Parent() != nullptr)
			children[partition->Parent()].push_back(partition);
	}
	for (size_t i = 0; i < devices.size(); i++)
		_AddTree(devices[i], std::to_string(i), "", i, children);

	for (size_t i = 0; i < devices.size(); i++) {
		if (!devices[i]->IsPartitioningSystem()
			&& !devices[i]->IsFileSystem()) {
			error = fImages[i] + ": nothing the loader recognises (no "
				"partition map, no file system)";
			return false;
		}
	}
	return true;
}


void
Session::_AddTree(boot::Partition* partition, const std::string& id,
	const std::string& parentId, int32_t image,
	const std::map<boot::Partition*, std::vector<boot::Partition*>>& children)
{
	fPartitions.push_back({partition, id, parentId, image});
	auto found = children.find(partition);
	if (found == children.end())
		return;
	// Depth is bounded by the loader's nesting limit.
	for (size_t i = 0; i < found->second.size(); i++) {
		_AddTree(found->second[i], id + "." + std::to_string(i), id, image,
			children);
	}
}


const PartitionEntry*
Session::Find(const boot::Partition* partition) const
{
	for (const PartitionEntry& entry : fPartitions) {
		if (entry.partition == partition)
			return &entry;
	}
	return nullptr;
}
