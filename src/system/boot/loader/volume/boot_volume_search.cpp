// The start of the file system, the search for the boot volume among the
// platform's boot devices, mounting everything else for the menu, and the
// registration of the chosen volume for the kernel.
#include <boot/vfs/vfs.h>

#include <boot/volume/BootVolume.h>
#include <boot/message/KMessage.h>
#include <boot/volume/PackageVolumeInfo.h>
#include <boot/partitions/BlockCache.h>
#include <boot/partitions/partitions.h>
#include <boot/platform.h>
#include <new>
#include <stdio.h>
#include <string.h>

using boot::Partition;

RootFileSystem* gRoot;

// The device that yielded the boot volume, and the last device that the
// boot search scanned: every device up to it has its partitions in
// gPartitions already and must not be scanned again.
static Node* sBootDevice;
static Node* sLastScannedDevice;


status_t
vfs_init(stage2_args* /*args*/)
{
	gRoot = new(std::nothrow) RootFileSystem;
	if (gRoot == nullptr)
		return STATUS_NO_MEMORY;
	// The partitions of this boot start here, and what is cached of the
	// devices of an earlier one is gone.
	reset_partition_budget();
	block_cache_reset();
	return STATUS_OK;
}


// Tries the candidates in order; on success the rest go back to
// gPartitions, so that mount_file_systems() can mount them too.
static status_t
mount_boot_candidate(NodeList& bootPartitions, BootVolume& bootVolume)
{
	status_t result = STATUS_ERROR;
	while (Node* node = bootPartitions.RemoveHead()) {
		Partition* partition = static_cast<Partition*>(node);
		if (result == STATUS_OK) {
			gPartitions.Add(partition);
			continue;
		}

		Directory* root;
		if (partition->Mount(&root, true) != STATUS_OK) {
			delete partition;
			continue;
		}
		gPartitions.Add(partition);

		bootVolume.Unset();
		status_t status = bootVolume.SetTo(root);
		root->Release();
		if (status == STATUS_OK)
			result = STATUS_OK;
		else
			bootVolume.Unset();
	}
	return result;
}


status_t
get_boot_file_system(stage2_args* args, BootVolume& bootVolume)
{
	status_t status = platform_add_boot_device(args, &gBootDevices);
	if (status != STATUS_OK)
		return status;

	for (Node* device = gBootDevices.Head(); device != nullptr;
			device = NodeList::GetNext(device)) {
		sLastScannedDevice = device;
		if (add_partitions_for(device, false, true) != STATUS_OK)
			continue;

		NodeList bootPartitions;
		if (platform_get_boot_partitions(args, device, &gPartitions,
				&bootPartitions) != STATUS_OK) {
			continue;
		}

		if (mount_boot_candidate(bootPartitions, bootVolume) == STATUS_OK) {
			sBootDevice = device;
			return STATUS_OK;
		}
	}
	return STATUS_ERROR;
}


status_t
mount_file_systems(stage2_args* args)
{
	// The partitions found so far, including the ones appended while we go.
	Node* next;
	for (Node* node = gPartitions.Head(); node != nullptr; node = next) {
		next = NodeList::GetNext(node);
		Partition* partition = static_cast<Partition*>(node);
		// A map scanned by the boot search has its children in the list
		// already; scanning it again would mount them twice.
		if (partition->IsFileSystem() || partition->IsPartitioningSystem())
			continue;
		if (partition->Scan(true, false) != STATUS_OK
			&& !partition->IsFileSystem()) {
			gPartitions.Remove(partition);
			delete partition;
		}
	}

	status_t status = platform_add_block_devices(args, &gBootDevices);
	if (status < STATUS_OK)
		return status;

	// Devices the boot search scanned are done: their partitions were
	// mounted above. Only the ones after the last of them are new.
	bool scanned = sLastScannedDevice != nullptr;
	for (Node* device = gBootDevices.Head(); device != nullptr;
			device = NodeList::GetNext(device)) {
		if (scanned) {
			if (device == sLastScannedDevice)
				scanned = false;
			continue;
		}
		add_partitions_for(device, true, false);
	}
	// Scanned once; a second call must not mount the new ones again.
	sLastScannedDevice = gBootDevices.Tail();

	return gPartitions.IsEmpty() ? STATUS_ENTRY_NOT_FOUND : STATUS_OK;
}


status_t
register_boot_file_system(BootVolume& bootVolume)
{
	Directory* rootDirectory = bootVolume.RootDirectory();
	if (rootDirectory == nullptr)
		return STATUS_BAD_VALUE;
	gRoot->AddLink("boot", rootDirectory);

	Partition* partition;
	status_t status = gRoot->GetPartitionFor(rootDirectory, &partition);
	if (status != STATUS_OK) {
		dprintf("register_boot_file_system(): could not locate boot volume "
			"in root!\n");
		return status;
	}

	gBootVolume.SetInt64("partition offset", partition->offset);

	if (bootVolume.IsPackaged()) {
		gBootVolume.SetBool("packaged", true);
		PackageVolumeState* state = bootVolume.GetPackageVolumeState();
		if (state != nullptr && state->Name() != nullptr)
			gBootVolume.AddString("packages state", state->Name());
	}

	Node* device = get_node_from(partition->FD());
	if (device == nullptr) {
		dprintf("register_boot_file_system(): could not get boot device!\n");
		return STATUS_ERROR;
	}
	return platform_register_boot_device(device);
}
