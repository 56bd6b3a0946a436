// The Block I/O protocol, and the loaded-image and device-path records
// through which the loader finds the disk it was started from.
#ifndef EFI_BLOCK_IO_H
#define EFI_BLOCK_IO_H

#include "efi_types.h"

static const EFI_GUID kEfiBlockIoProtocolGuid = { 0x964e5b21, 0x6459, 0x11d2,
	{ 0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b } };
static const EFI_GUID kEfiLoadedImageProtocolGuid = { 0x5b1b31a1, 0x9562,
	0x11d2, { 0x8e, 0x3f, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b } };
static const EFI_GUID kEfiDevicePathProtocolGuid = { 0x09576e91, 0x6d3f,
	0x11d2, { 0x8e, 0x39, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b } };

struct EFI_BLOCK_IO_MEDIA {
	UINT32 MediaId;
	BOOLEAN RemovableMedia;
	BOOLEAN MediaPresent;
	BOOLEAN LogicalPartition;
	BOOLEAN ReadOnly;
	BOOLEAN WriteCaching;
	UINT32 BlockSize;
	UINT32 IoAlign;
	EFI_LBA LastBlock;
	// revision 2 and later
	EFI_LBA LowestAlignedLba;
	UINT32 LogicalBlocksPerPhysicalBlock;
	// revision 3 and later
	UINT32 OptimalTransferLengthGranularity;
};

struct EFI_BLOCK_IO_PROTOCOL {
	UINT64 Revision;
	EFI_BLOCK_IO_MEDIA* Media;
	EFI_STATUS (EFIAPI* Reset)(EFI_BLOCK_IO_PROTOCOL* self,
		BOOLEAN extendedVerification);
	EFI_STATUS (EFIAPI* ReadBlocks)(EFI_BLOCK_IO_PROTOCOL* self,
		UINT32 mediaId, EFI_LBA lba, UINTN bufferSize, void* buffer);
	EFI_STATUS (EFIAPI* WriteBlocks)(EFI_BLOCK_IO_PROTOCOL* self,
		UINT32 mediaId, EFI_LBA lba, UINTN bufferSize, const void* buffer);
	EFI_STATUS (EFIAPI* FlushBlocks)(EFI_BLOCK_IO_PROTOCOL* self);
};

// A device path is a sequence of variable-length nodes ended by an end
// node (type 0x7f, sub-type 0xff). Lengths are little-endian and unaligned.
struct EFI_DEVICE_PATH_PROTOCOL {
	UINT8 Type;
	UINT8 SubType;
	UINT8 Length[2];
};

struct EFI_LOADED_IMAGE_PROTOCOL {
	UINT32 Revision;
	EFI_HANDLE ParentHandle;
	struct EFI_SYSTEM_TABLE* SystemTable;
	EFI_HANDLE DeviceHandle;
	EFI_DEVICE_PATH_PROTOCOL* FilePath;
	void* Reserved;
	UINT32 LoadOptionsSize;
	void* LoadOptions;
	void* ImageBase;
	UINT64 ImageSize;
	EFI_MEMORY_TYPE ImageCodeType;
	EFI_MEMORY_TYPE ImageDataType;
	EFI_STATUS (EFIAPI* Unload)(EFI_HANDLE imageHandle);
};

#endif
