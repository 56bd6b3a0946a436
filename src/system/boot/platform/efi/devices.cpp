// The device hooks: every whole disk the firmware offers is a boot device;
// the boot partition is recognised by its content (see boot_partitions.h).
#include <boot/platform.h>
#include <boot/vfs/vfs.h>
#include <new>
#include <stdlib.h>
#include <support/status.h>

#include "EfiDevice.h"
#include "boot_partitions.h"
#include "disk_identifier.h"
#include "efi_platform.h"
#include "x86_64/timer.h"

namespace {

// The firmware's Block I/O handles; *_count receives their number. Null
// with a count of 0 when there is none.
EFI_HANDLE*
block_io_handles(UINTN* _count)
{
	UINTN size = 0;
	EFI_STATUS status = kBootServices->LocateHandle(ByProtocol,
		&kEfiBlockIoProtocolGuid, nullptr, &size, nullptr);
	*_count = 0;
	// A machine without any block device is no reason to halt: the boot
	// menu says that nothing was found.
	if (status == EFI_NOT_FOUND)
		return nullptr;
	if (status != EFI_BUFFER_TOO_SMALL)
		panic("Cannot read size of block device handles!");

	EFI_HANDLE* handles = (EFI_HANDLE*)malloc(size);
	if (handles == nullptr)
		panic("Can't allocate memory for block devices!");
	if (kBootServices->LocateHandle(ByProtocol, &kEfiBlockIoProtocolGuid,
			nullptr, &size, handles) != EFI_SUCCESS)
		panic("Failed to locate block devices!");

	*_count = size / sizeof(EFI_HANDLE);
	return handles;
}

}	// namespace


status_t
platform_add_boot_device(stage2_args* /*args*/, NodeList* devicesList)
{
	UINTN count;
	EFI_HANDLE* handles = block_io_handles(&count);

	for (UINTN i = 0; i < count; i++) {
		void* interface = nullptr;
		if (kBootServices->HandleProtocol(handles[i], &kEfiBlockIoProtocolGuid,
				&interface) != EFI_SUCCESS || interface == nullptr)
			panic("Cannot get block device handle!");

		EFI_BLOCK_IO_PROTOCOL* blockIo = (EFI_BLOCK_IO_PROTOCOL*)interface;
		if (!EfiDevice::IsUsableDisk(blockIo))
			continue;

		EfiDevice* device = new(std::nothrow) EfiDevice(blockIo);
		if (device == nullptr)
			panic("Can't allocate memory for block devices!");
		devicesList->Add(device);
	}

	free(handles);
	return devicesList->IsEmpty() ? STATUS_ENTRY_NOT_FOUND : STATUS_OK;
}


status_t
platform_add_block_devices(stage2_args* /*args*/, NodeList* devicesList)
{
	// Every disk is a boot device already.
	return devicesList->IsEmpty() ? STATUS_ENTRY_NOT_FOUND : STATUS_OK;
}


status_t
platform_get_boot_partitions(stage2_args* /*args*/, Node* bootDevice,
	NodeList* partitions, NodeList* bootPartitions)
{
	return move_boot_partition_candidates(bootDevice, partitions,
		bootPartitions);
}


status_t
platform_register_boot_device(Node* device)
{
	return add_boot_disk_fields(device, system_time());
}


void
platform_cleanup_devices()
{
}
