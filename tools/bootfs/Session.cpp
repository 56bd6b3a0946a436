/*
 * Starts the loader's heap, file system and devices on the host, then records the partitions of
 * every image under stable ids. Start() has to succeed before ScanAndMount(), which scans the
 * devices, mounts, builds the flat partition list from gPartitions and names the volumes from
 * gRoot. An image's position in fImages ties the steps together: it is the device index, the first
 * part of each id and the image named in errors.
 */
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
#include "entries.h"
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
	// The directory test is needed because a directory can be opened read-only too. The file is
	// opened only to prove that it is readable and closed at once.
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
	// All images are checked before any loader state is set up, so a mistyped path fails with the
	// host's message.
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
		// Images are added in list order because ScanAndMount() looks the devices up by the same
		// position. A negative index is a status code.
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
		// Closed before the null check, so that the descriptor is released on both paths.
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
		// What the first scan recognised as a map or file system is left alone.
		if (!partition->IsPartitioningSystem() && !partition->IsFileSystem())
			partition->Scan(true, false);
	}

	// Partitions know their parent but the tree is walked downwards, so the links are inverted
	// first. Siblings keep their order in gPartitions.
	std::map<boot::Partition*, std::vector<boot::Partition*>> children;
	for (Node* node = gPartitions.Head(); node != nullptr;
			node = NodeList::GetNext(node)) {
		boot::Partition* partition = static_cast<boot::Partition*>(node);
		if (partition->Parent() != nullptr)
			children[partition->Parent()].push_back(partition);
	}
	// The first image becomes "0", and partition number 2 in its table "0.2".
	for (size_t i = 0; i < devices.size(); i++)
		_AddTree(devices[i], std::to_string(i), "", i, TableEntry(), children);

	// Needs the finished partition list, from which it takes the ids for the suffixes.
	_NameVolumes();

	// Checked only after the mounting scan, since a file system directly on the device may be
	// found there.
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
	const std::string& parentId, int32_t image, const TableEntry& table,
	const std::map<boot::Partition*, std::vector<boot::Partition*>>& children)
{
	// Added before the recursion, which is what puts each partition ahead of its children.
	fPartitions.push_back({partition, id, parentId, image, table});
	auto found = children.find(partition);
	if (found == children.end())
		return;
	// Depth is bounded by the loader's nesting limit.
	for (size_t i = 0; i < found->second.size(); i++) {
		TableEntry childTable = table_entry_of(found->second[i], i);
		// Logical partitions carry the disk's numbers: "0.5" under "0.2".
		const char* parentType = found->second[i]->ParentContentType();
		// With id "0.2" and parentId "0", logical partition 5 is built from the parent's id and
		// becomes "0.5", while "0.2" is still passed on as its parent. An empty parentId means a
		// whole device, which has no outer id to borrow.
		bool logical = parentType != nullptr && !parentId.empty()
			&& std::string(parentType) == "Intel Extended Partition";
		std::string base = logical ? parentId : id;
		_AddTree(found->second[i],
			base + "." + std::to_string(childTable.number), id, image,
			childTable, children);
	}
}


// Volumes that share a name get their partition's id as a suffix, so that
// each stays reachable by a path that does not change from run to run.
void
Session::_NameVolumes()
{
	// If the root cannot be opened, no names are set at all.
	std::vector<VolumeName> volumes;
	void* cookie;
	if (gRoot->Open(&cookie, kQueltOpenReadOnly) != STATUS_OK)
		return;
	Node* node;
	while (gRoot->GetNextNode(cookie, &node) == STATUS_OK) {
		Directory* root = static_cast<Directory*>(node);
		char name[256];
		if (root->GetName(name, sizeof(name)) != STATUS_OK)
			continue;
		name[sizeof(name) - 1] = '\0';
		volumes.push_back({name, name, root});
	}
	gRoot->Close(cookie);

	std::map<std::string, int> uses;
	for (const VolumeName& volume : volumes)
		uses[volume.name]++;
	for (VolumeName& volume : volumes) {
		boot::Partition* partition;
		// A unique name, or a volume whose partition is not found, keeps its plain name.
		if (uses[volume.name] < 2
			|| gRoot->GetPartitionFor(volume.root, &partition) != STATUS_OK)
			continue;
		const PartitionEntry* entry = Find(partition);
		if (entry != nullptr)
			volume.shownName = volume.name + "@" + entry->id;
	}
	set_volume_names(volumes);
}


// Compares addresses, not contents. The result points into fPartitions and holds only until that
// list grows.
const PartitionEntry*
Session::Find(const boot::Partition* partition) const
{
	for (const PartitionEntry& entry : fPartitions) {
		if (entry.partition == partition)
			return &entry;
	}
	return nullptr;
}
