// Firmware disks over a fake Block I/O protocol: whole-block reads through
// the bounce buffer, the disks that are used, and the device hooks. The
// firmware code is compiled into the test inside its own namespace, with a
// log recorder for dprintf and a panic that ends the process.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <boot/memory/heap.h>
#include <boot/message/KMessage.h>
#include <boot/platform.h>
#include <boot/stage2.h>
#include <boot/vfs/vfs.h>
#include <support/status.h>
#include <util/DoublyLinkedList.h>

#include <boot_partitions.h>
#include <disk_identifier.h>

#include "../../../src/system/boot/platform/efi/efi_platform.h"
#include "../../../src/system/boot/platform/efi/protocols/efi_block_io.h"

namespace efi_devices {

// Stands in for the loader's pointer to the boot services. SetUp() points it at the fixture's own
// table.
EFI_BOOT_SERVICES* kBootServices;

#include "log_recorder.h"
#include "panic_abort.h"

uint64 sTime;


// Stands still unless a test sets sTime, which makes a sector chosen by the time predictable.
uint64
system_time()
{
	return sTime;
}

#include "../../../src/system/boot/platform/efi/EfiDevice.cpp"
#include "../../../src/system/boot/platform/efi/devices.cpp"

}	// namespace efi_devices

using efi_devices::EfiDevice;

namespace {

struct ReadCall {
	UINT32 mediaId;
	EFI_LBA lba;
	UINTN size;
	// Kept as a number because the tests check its alignment, not what it points to.
	addr_t buffer;
};

// One fake disk: block i holds bytes (i * 7 + offset) & 0xff.
struct FakeDisk {
	// The address of this member identifies the disk in disk_of(), so a FakeDisk must not move.
	// That is why sDisks holds pointers.
	EFI_BLOCK_IO_PROTOCOL protocol;
	EFI_BLOCK_IO_MEDIA media;
	std::vector<ReadCall> reads;
	// Reads that touch this block fail. AddDisk() sets all bits, which no read reaches.
	EFI_LBA failingBlock;
};

std::vector<FakeDisk*> sDisks;


uint8
disk_byte(uint64 position)
{
	// 512 * 7 is a multiple of 256, so the second term is what tells neighbouring sectors apart:
	// position 0 gives 0 and position 512 gives 1. A read shifted by one sector is noticed.
	return (uint8)(position * 7 + position / 512);
}


FakeDisk*
disk_of(EFI_BLOCK_IO_PROTOCOL* self)
{
	for (FakeDisk* disk : sDisks) {
		if (&disk->protocol == self)
			return disk;
	}
	return nullptr;
}


EFI_STATUS EFIAPI
fake_read_blocks(EFI_BLOCK_IO_PROTOCOL* self, UINT32 mediaId, EFI_LBA lba,
	UINTN size, void* buffer)
{
	FakeDisk* disk = disk_of(self);
	// Recorded before any check, so refused reads are listed too and an empty list proves that the
	// firmware was not asked.
	disk->reads.push_back({ mediaId, lba, size, (addr_t)buffer });
	uint32 blockSize = disk->media.BlockSize;
	// Accepts whole blocks up to and including LastBlock, which is the number of the last block
	// and not a count; hence the + 1.
	if (mediaId != disk->media.MediaId || size % blockSize != 0
		|| lba + size / blockSize > disk->media.LastBlock + 1)
		return EFI_INVALID_PARAMETER;
	// True if the failing block lies in [lba, lba + count). A read of blocks 9 to 12 fails for
	// block 10, one of blocks 11 to 14 does not.
	if (disk->failingBlock >= lba && disk->failingBlock < lba + size / blockSize)
		return EFI_DEVICE_ERROR;
	for (UINTN i = 0; i < size; i++)
		((uint8*)buffer)[i] = disk_byte(lba * blockSize + i);
	return EFI_SUCCESS;
}


class BlockDeviceTest : public testing::Test {
protected:
	void SetUp() override
	{
		efi_devices::sLog.clear();
		efi_devices::sTime = 0;
		// Leaves every service a null pointer. Tests that need a service install their fake after
		// this.
		memset(&fServices, 0, sizeof(fServices));
		efi_devices::kBootServices = &fServices;
	}

	void TearDown() override
	{
		// The disks belong to sDisks. They are freed here and not in the tests, since a device
		// still refers to its protocol until the test body ends.
		for (FakeDisk* disk : sDisks)
			delete disk;
		sDisks.clear();
	}

	FakeDisk* AddDisk(uint32 blockSize, uint64 blocks)
	{
		FakeDisk* disk = new FakeDisk;
		memset(&disk->protocol, 0, sizeof(disk->protocol));
		memset(&disk->media, 0, sizeof(disk->media));
		disk->protocol.Media = &disk->media;
		disk->protocol.ReadBlocks = fake_read_blocks;
		disk->media.MediaId = 0x5a;
		disk->media.MediaPresent = true;
		disk->media.BlockSize = blockSize;
		// The media describes its size by the last block: 64 blocks give 63.
		disk->media.LastBlock = blocks - 1;
		disk->failingBlock = ~(EFI_LBA)0;
		sDisks.push_back(disk);
		return disk;
	}

	EFI_BOOT_SERVICES fServices;
};


TEST_F(BlockDeviceTest, ReadsTheWholeBlocksAroundTheRequest)
{
	static const struct {
		uint32 blockSize;
		off_t position;
		size_t size;
		EFI_LBA firstBlock;
		UINTN readSize;
	} kCases[] = {
		{ 512, 511, 1, 0, 512 },
		{ 512, 512 + 511, 2, 1, 1024 },
		{ 512, 0, 512, 0, 512 },
		{ 512, 1024, 1536, 2, 1536 },
		{ 4096, 0, 1, 0, 4096 },
		{ 4096, 4095, 2, 0, 8192 },
		{ 4096, 3 * 4096 + 100, 4096, 3, 8192 },
		{ 2048, 2048 * 5, 2048, 5, 2048 },
	};

	// For position 1023 and size 2 with 512-byte blocks, the request touches the last byte of
	// block 1 and the first of block 2, so both are read: 1024 bytes from block 1.
	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testing::Message() << testCase.blockSize << " @ "
			<< testCase.position << " + " << testCase.size);
		FakeDisk* disk = AddDisk(testCase.blockSize, 64);
		EfiDevice device(&disk->protocol);

		// The filler makes bytes that were not copied stand out from the disk's pattern.
		std::vector<uint8> buffer(testCase.size, 0xee);
		ASSERT_EQ(device.ReadAt(nullptr, testCase.position, buffer.data(),
			testCase.size), (ssize_t)testCase.size);

		ASSERT_EQ(disk->reads.size(), 1u);
		EXPECT_EQ(disk->reads[0].mediaId, 0x5au);
		EXPECT_EQ(disk->reads[0].lba, testCase.firstBlock);
		EXPECT_EQ(disk->reads[0].size, testCase.readSize);
		// The media asks for no alignment here, yet the buffer must still start at a multiple of
		// 2048.
		EXPECT_EQ(disk->reads[0].buffer % 2048, 0u);
		for (size_t i = 0; i < testCase.size; i++) {
			ASSERT_EQ(buffer[i], disk_byte(testCase.position + i))
				<< "byte " << i;
		}
	}
}


TEST_F(BlockDeviceTest, LargeReadsGoThroughTheBufferInPieces)
{
	FakeDisk* disk = AddDisk(512, 8192);
	EfiDevice device(&disk->protocol);

	// Neither end is on a block boundary: the read starts 17 bytes into block 3 and ends 22 bytes
	// into block 6147.
	const off_t position = 3 * 512 + 17;
	const size_t size = 3 * 1024 * 1024 + 5;
	std::vector<uint8> buffer(size);
	ASSERT_EQ(device.ReadAt(nullptr, position, buffer.data(), size),
		(ssize_t)size);

	ASSERT_GT(disk->reads.size(), 1u);
	EFI_LBA next = 3;
	for (const ReadCall& read : disk->reads) {
		// Each piece has to start where the previous one ended, so no block is skipped or read
		// twice.
		EXPECT_EQ(read.lba, next);
		EXPECT_LE(read.size, 256u * 1024);
		next += read.size / 512;
	}
	// The end, 3147286, rounded up to whole blocks gives 6148, one past the last block needed.
	EXPECT_EQ(next, (EFI_LBA)((position + size + 511) / 512));
	for (size_t i = 0; i < size; i++)
		ASSERT_EQ(buffer[i], disk_byte(position + i)) << "byte " << i;
}


TEST_F(BlockDeviceTest, BufferFollowsAStricterFirmwareAlignment)
{
	FakeDisk* disk = AddDisk(512, 64);
	// Set before the device is created, so the requirement is in place whenever the device reads
	// it. It is stricter than the 2048 bytes checked above.
	disk->media.IoAlign = 8192;
	EfiDevice device(&disk->protocol);

	uint8 byte;
	// Positions 0 to 700 lie in blocks 0 and 1. The alignment is then checked for each firmware
	// call these reads led to.
	for (int i = 0; i < 8; i++)
		ASSERT_EQ(device.ReadAt(nullptr, i * 100, &byte, 1), 1);
	for (const ReadCall& read : disk->reads)
		EXPECT_EQ(read.buffer % 8192, 0u);
}


TEST_F(BlockDeviceTest, FirmwareErrorsAreLoggedAndReported)
{
	FakeDisk* disk = AddDisk(512, 64);
	disk->failingBlock = 10;
	EfiDevice device(&disk->protocol);

	uint8 buffer[2048];
	// Four blocks from block 9 include the failing block 10. The whole request fails; the good
	// block before it is not returned as a short read.
	EXPECT_EQ(device.ReadAt(nullptr, 9 * 512, buffer, sizeof(buffer)),
		STATUS_ERROR);
	EXPECT_EQ(efi_devices::sLog, "ReadAt: blockIo error reading from device!\n");

	// The blocks around it still read.
	efi_devices::sLog.clear();
	EXPECT_EQ(device.ReadAt(nullptr, 11 * 512, buffer, sizeof(buffer)),
		(ssize_t)sizeof(buffer));
	EXPECT_EQ(efi_devices::sLog, "");
}


TEST_F(BlockDeviceTest, ReadsBeyondTheDiskFailWithoutAskingTheFirmware)
{
	// 16 blocks make 8192 bytes, so 8191 is the last valid position.
	FakeDisk* disk = AddDisk(512, 16);
	EfiDevice device(&disk->protocol);

	uint8 buffer[1024];
	static const struct {
		off_t position;
		size_t size;
	} kCases[] = {
		{ 16 * 512, 1 },
		{ 16 * 512 - 1, 2 },
		{ 15 * 512, 1024 },
		{ 0x7fffffffffffff00LL, 512 },
		{ 512, ~(size_t)0 },
	};
	// A request that is partly on the disk fails as a whole. The last two cases overflow when
	// position and size are added: the first passes the largest off_t, and 512 plus the largest
	// size_t wraps to 511, which would look like a valid end.
	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testCase.position);
		EXPECT_EQ(device.ReadAt(nullptr, testCase.position, buffer,
			testCase.size), STATUS_ERROR);
	}
	// A negative position is a bad argument and has its own error, unlike a position past the end.
	EXPECT_EQ(device.ReadAt(nullptr, -1, buffer, 1), STATUS_BAD_VALUE);
	EXPECT_TRUE(disk->reads.empty());

	// The very last byte is still there.
	EXPECT_EQ(device.ReadAt(nullptr, 16 * 512 - 1, buffer, 1), 1);
	// An empty request succeeds with 0 bytes.
	EXPECT_EQ(device.ReadAt(nullptr, 0, buffer, 0), 0);
}


TEST_F(BlockDeviceTest, SizeAndBlockSizeComeFromTheMedia)
{
	FakeDisk* disk = AddDisk(4096, 1000);
	EfiDevice device(&disk->protocol);
	EXPECT_EQ(device.Size(), 4096 * 1000);
	EXPECT_EQ(device.BlockSize(), 4096u);

	uint8 byte = 0;
	EXPECT_EQ(device.WriteAt(nullptr, 0, &byte, 1), STATUS_UNSUPPORTED);

	// A last block the size cannot express gives no size rather than a
	// wrapped one.
	disk->media.LastBlock = ~(EFI_LBA)0;
	EXPECT_EQ(device.Size(), 0);
	// (2^60 + 1) * 4096 does not fit in 64 bits and would wrap to 4096, a believable but wrong
	// size.
	disk->media.LastBlock = (EFI_LBA)1 << 60;
	EXPECT_EQ(device.Size(), 0);
}


TEST_F(BlockDeviceTest, OnlyWholeDisksWithMediaAndReadableBlocksAreUsed)
{
	static const struct {
		bool present;
		bool logicalPartition;
		uint32 blockSize;
		bool usable;
	} kCases[] = {
		{ true, false, 512, true },
		{ true, false, 4096, true },
		{ true, false, 8192, true },
		{ true, false, 16384, false },
		{ true, false, 0, false },
		{ false, false, 512, false },
		{ true, true, 512, false },
	};
	// Block sizes up to 8192 pass and 16384 does not. A size of 0 is refused as well, since
	// positions could not be divided by it.
	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testing::Message() << testCase.present << " "
			<< testCase.logicalPartition << " " << testCase.blockSize);
		FakeDisk* disk = AddDisk(testCase.blockSize, 64);
		disk->media.MediaPresent = testCase.present;
		disk->media.LogicalPartition = testCase.logicalPartition;
		EXPECT_EQ(EfiDevice::IsUsableDisk(&disk->protocol), testCase.usable);
	}

	// The Media pointer is null here, so it has to be checked before its fields are read.
	EFI_BLOCK_IO_PROTOCOL noMedia;
	memset(&noMedia, 0, sizeof(noMedia));
	EXPECT_FALSE(EfiDevice::IsUsableDisk(&noMedia));
}


// The firmware's handle database for the device hooks: handle i is disk i.
std::vector<EFI_HANDLE> sHandles;
// Anything but EFI_SUCCESS is returned as it is by fake_locate_handle(), which lets a test make
// the enumeration fail.
EFI_STATUS sLocateResult;


EFI_STATUS EFIAPI
fake_locate_handle(EFI_LOCATE_SEARCH_TYPE type, const EFI_GUID* protocol,
	void*, UINTN* size, EFI_HANDLE* buffer)
{
	// Any other search type or protocol is an error, so the hooks must ask for Block I/O handles
	// by protocol.
	if (type != ByProtocol
		|| memcmp(protocol, &kEfiBlockIoProtocolGuid, sizeof(EFI_GUID)) != 0)
		return EFI_INVALID_PARAMETER;
	if (sLocateResult != EFI_SUCCESS)
		return sLocateResult;
	// Firmware without a matching handle reports this as an error, not as an empty list.
	if (sHandles.empty())
		return EFI_NOT_FOUND;
	UINTN needed = sHandles.size() * sizeof(EFI_HANDLE);
	// Callers ask twice: a buffer that is too small gets the needed size and this error, then a
	// large enough one is filled. With 8-byte handles, three disks need 24 bytes.
	if (*size < needed) {
		*size = needed;
		return EFI_BUFFER_TOO_SMALL;
	}
	memcpy(buffer, sHandles.data(), needed);
	*size = needed;
	return EFI_SUCCESS;
}


EFI_STATUS EFIAPI
fake_handle_protocol(EFI_HANDLE handle, const EFI_GUID* protocol,
	void** interface)
{
	if (memcmp(protocol, &kEfiBlockIoProtocolGuid, sizeof(EFI_GUID)) != 0)
		return EFI_UNSUPPORTED;
	// Handles count from 1, so handle 1 is sDisks[0] and no disk has a null handle. Handle 0 wraps
	// to the largest index and is refused below.
	size_t index = (size_t)(addr_t)handle - 1;
	if (index >= sDisks.size())
		return EFI_INVALID_PARAMETER;
	*interface = &sDisks[index]->protocol;
	return EFI_SUCCESS;
}


class DeviceHooksTest : public BlockDeviceTest {
protected:
	void SetUp() override
	{
		BlockDeviceTest::SetUp();
		// The boot volume message lives in the loader heap.
		stage2_args args = {};
		// Has to come before a test writes to gBootVolume, which allocates from this heap.
		ASSERT_EQ(heap_init(&args), STATUS_OK);
		fServices.LocateHandle = fake_locate_handle;
		fServices.HandleProtocol = fake_handle_protocol;
		// Handles and the forced result are globals, so they would otherwise carry over from the
		// test before.
		sHandles.clear();
		sLocateResult = EFI_SUCCESS;
	}

	void TearDown() override
	{
		// The nodes go first because they refer to the disks that the base class deletes. The list
		// does not free its elements, and RemoveHead() ends the loop with null once it is empty.
		while (Node* node = fDevices.RemoveHead())
			delete node;
		BlockDeviceTest::TearDown();
	}

	FakeDisk* AddHandle(uint32 blockSize)
	{
		FakeDisk* disk = AddDisk(blockSize, 128);
		// Taken after AddDisk(), so the number of disks is the 1-based handle of the new one. The
		// caller can still change the returned disk before the hooks look at it.
		sHandles.push_back((EFI_HANDLE)(addr_t)sDisks.size());
		return disk;
	}

	NodeList fDevices;
};


TEST_F(DeviceHooksTest, AddsEveryUsableWholeDiskInHandleOrder)
{
	AddHandle(512);
	AddHandle(512)->media.LogicalPartition = true;
	AddHandle(4096);
	AddHandle(512)->media.MediaPresent = false;
	AddHandle(16384);
	AddHandle(2048);

	ASSERT_EQ(efi_devices::platform_add_boot_device(nullptr, &fDevices),
		STATUS_OK);

	std::vector<uint32> blockSizes;
	for (Node* node = fDevices.Head(); node != nullptr;
			node = NodeList::GetNext(node))
		blockSizes.push_back(node->BlockSize());
	// The first, third and sixth handle remain. Their different block sizes show both which disks
	// were added and in what order.
	EXPECT_EQ(blockSizes, (std::vector<uint32>{ 512, 4096, 2048 }));

	EXPECT_EQ(efi_devices::platform_add_block_devices(nullptr, &fDevices),
		STATUS_OK);
}


TEST_F(DeviceHooksTest, NoUsableDiskIsReportedAsNotFound)
{
	// There is a handle, but its disk is a partition, so the enumeration succeeds and still adds
	// nothing.
	AddHandle(512)->media.LogicalPartition = true;
	EXPECT_EQ(efi_devices::platform_add_boot_device(nullptr, &fDevices),
		STATUS_ENTRY_NOT_FOUND);
	EXPECT_TRUE(fDevices.IsEmpty());
	EXPECT_EQ(efi_devices::platform_add_block_devices(nullptr, &fDevices),
		STATUS_ENTRY_NOT_FOUND);
}


TEST_F(DeviceHooksTest, AMachineWithoutBlockDevicesDoesNotHalt)
{
	// With no handles the fake returns EFI_NOT_FOUND. That one error must lead to a normal status
	// and not to the panic tested next.
	EXPECT_EQ(efi_devices::platform_add_boot_device(nullptr, &fDevices),
		STATUS_ENTRY_NOT_FOUND);
	EXPECT_TRUE(fDevices.IsEmpty());
}


TEST_F(DeviceHooksTest, FirmwareFailuresWhileEnumeratingAreFatal)
{
	AddHandle(512);
	sLocateResult = EFI_DEVICE_ERROR;
	// The panic ends the process, so the call runs in a child process and its error output is
	// matched against the text.
	EXPECT_DEATH(efi_devices::platform_add_boot_device(nullptr, &fDevices),
		"Cannot read size of block device handles!");
}


TEST_F(DeviceHooksTest, BootDiskIdentifierSamplesTheDevice)
{
	AddHandle(512);
	ASSERT_EQ(efi_devices::platform_add_boot_device(nullptr, &fDevices),
		STATUS_OK);
	Node* device = fDevices.Head();

	// The boot volume code has written the partition offset before.
	ASSERT_EQ(gBootVolume.SetInt64("partition offset", 0), STATUS_OK);
	// Set before registering, because the time is read while the samples are chosen.
	efi_devices::sTime = 1000;
	ASSERT_EQ(efi_devices::platform_register_boot_device(device), STATUS_OK);

	// The default of -1 differs from the expected 0, so a missing field would fail the check.
	EXPECT_EQ(gBootVolume.GetInt32("boot method", -1), 0);
	const void* data;
	int32 size;
	ASSERT_EQ(gBootVolume.FindData("disk identifier", kTypeRaw, &data, &size),
		STATUS_OK);
	// 19 bytes come before the samples, and five samples of 12 bytes follow: 19 + 60 = 79.
	ASSERT_EQ(size, 79);

	uint64 diskSize;
	// Copied out because offset 11 is not aligned for a 64-bit value. 128 blocks of 512 bytes give
	// 65536.
	memcpy(&diskSize, (const uint8*)data + 11, sizeof(diskSize));
	EXPECT_EQ(diskSize, 128u * 512);
	// The fifth sample is the sector picked by the time: (1000 + 4) mod 128.
	uint64 fifthOffset;
	// Skips four samples to byte 67. Each sample starts with its 8-byte offset on the disk.
	memcpy(&fifthOffset, (const uint8*)data + 19 + 4 * 12, sizeof(fifthOffset));
	// 1004 mod 128 is 108, so the offset is 108 * 512 = 55296. The modulo keeps the sector on the
	// disk whatever the time is.
	EXPECT_EQ(fifthOffset, (1004u % 128) * 512);
}

}	// namespace
