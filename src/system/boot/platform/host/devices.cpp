// Host disks: each image file is one whole-disk device node with its own
// logical block size, read in whole blocks like the firmware's Block I/O,
// and the device hooks over them.
#include <boot/partitions/partitions.h>
#include <boot/platform.h>
#include <boot/vfs/vfs.h>
#include <new>
#include <stdio.h>
#include <string.h>

#include "boot_partitions.h"
#include "disk_identifier.h"
#include "host_devices.h"
#include "os/host_os.h"

// Larger blocks are skipped, as the firmware platform skips them.
static const uint32 kMaxBlockSize = 8192;

namespace {

// Counts what is read from a device, each block once however often it is
// read again (a bit per block, in host memory).
struct ReadCounter {
	uint64 reads = 0;
	uint64 distinctBlocks = 0;
	uint64 bytes = 0;
	// One bit per device block, allocated by the first Count() call. It stays null for a device
	// without blocks or when the allocation fails; then only reads and bytes are kept.
	uint8* seen = nullptr;
	size_t seenSize = 0;

	void Count(uint64 pos, uint64 size, uint32 blockSize, uint64 blockCount)
	{
		reads++;
		bytes += size;
		if (seen == nullptr && blockCount > 0) {
			// Rounded up so that a last partial byte gets room: 9 blocks need (9 + 7) / 8 = 2
			// bytes. The memory arrives zero-filled, so each block starts as unseen.
			seenSize = (blockCount + 7) / 8;
			seen = (uint8*)host_os_allocate(seenSize);
		}
		if (seen == nullptr)
			return;
		// The start is rounded down and the end up, so partly covered blocks count too: with
		// 512-byte blocks, pos 1000 and size 100 give 1000 / 512 = 1 up to, but not including,
		// 1611 / 512 = 3, which is blocks 1 and 2.
		for (uint64 block = pos / blockSize;
				block < (pos + size + blockSize - 1) / blockSize
					&& block < blockCount; block++) {
			// Block 10, for example, is bit 2 (value 4) of byte 1.
			uint8 bit = 1 << (block % 8);
			if ((seen[block / 8] & bit) == 0) {
				seen[block / 8] |= bit;
				distinctBlocks++;
			}
		}
	}

	// Frees the bitmap before resetting all fields; the reset alone would lose its address. A
	// second call finds a null pointer and frees nothing.
	void Release()
	{
		if (seen != nullptr)
			host_os_free(seen, seenSize);
		*this = ReadCounter();
	}
};


class HostDevice : public Node {
public:
	// The node borrows both the handle and the counter: it never closes the one or releases the
	// other, and must not be read from once host_devices_clear() has run.
	HostDevice(int handle, uint32 blockSize, uint64 blockCount,
		ReadCounter* counter)
		:
		fHandle(handle),
		fBlockSize(blockSize),
		fBlockCount(blockCount),
		fCounter(counter)
	{
	}

	// Like the firmware: the whole blocks around the request are read, and
	// a request reaching past the last block fails.
	ssize_t ReadAt(void*, off_t pos, void* buffer, size_t size) override
	{
		if (pos < 0)
			return STATUS_BAD_VALUE;
		// An empty read succeeds at any non-negative position, even past the end, and is not
		// counted.
		if (size == 0)
			return 0;

		uint64 end;
		// The sum is checked for overflow so that a wrapped end can't pass the range test. With 4
		// blocks of 512 bytes, an end of 2048 needs 4 blocks and passes, while 2049 needs 5 and
		// fails.
		if (__builtin_add_overflow((uint64)pos, (uint64)size, &end)
			|| ROUND_UP(end, (uint64)fBlockSize) / fBlockSize > fBlockCount
			|| size > (size_t)SSIZE_MAX_VALUE) {
			dprintf("%s: blockIo error reading from device!\n", "ReadAt");
			return STATUS_ERROR;
		}

		// Counted after the checks but before the host read: rejected requests leave the numbers
		// alone, while a read that then fails in the host is included.
		fCounter->Count(pos, size, fBlockSize, fBlockCount);
		ssize_t bytesRead = host_os_read_image(fHandle, buffer, size, pos);
		// A short count is an error too, for instance when the file has shrunk since its size was
		// taken.
		if (bytesRead != (ssize_t)size) {
			dprintf("%s: blockIo error reading from device!\n", "ReadAt");
			return STATUS_ERROR;
		}
		return size;
	}

	ssize_t WriteAt(void*, off_t, const void*, size_t) override
	{
		return STATUS_UNSUPPORTED;
	}

	off_t Size() const override { return fBlockCount * fBlockSize; }
	uint32 BlockSize() const override { return fBlockSize; }

private:
	static const uint64 SSIZE_MAX_VALUE = ~(uint64)0 >> 1;

	int fHandle;
	uint32 fBlockSize;
	uint64 fBlockCount;
	ReadCounter* fCounter;
};


// A slot owns its open handle and its read bitmap. The path and the node are plain pointers that
// are never freed through it.
struct host_image {
	const char* path = nullptr;
	int handle = -1;
	uint32 block_size = 0;
	int64 file_size = 0;
	HostDevice* node = nullptr;
	ReadCounter reads;
};

}	// namespace

// Only the first sImageCount slots are in use, and an image's index is its position here. The
// array never moves, so device nodes can keep pointers to the counters inside it.
static host_image sImages[kHostMaxImages];
static int32 sImageCount;
static uint64 sSampleTime;
static host_boot_partitions_observer sObserver;
static void* sObserverCookie;


int32
host_devices_add_image(const char* path, uint32 blockSize)
{
	// A power of two has a single bit set, so 512 & 511 is 0, while 768 & 767 is 512 and is
	// refused. Sizes above kMaxBlockSize pass here and are left out when the devices are made.
	if (path == nullptr || blockSize < 512 || blockSize > 65536
		|| (blockSize & (blockSize - 1)) != 0)
		return STATUS_BAD_VALUE;
	// Tested before the file is opened, so a full table leaves no handle to close.
	if (sImageCount == kHostMaxImages)
		return STATUS_NO_MORE_FDS;

	int handle = host_os_open_image(path, false);
	if (handle < 0)
		return STATUS_IO_ERROR;
	int64 size = host_os_image_size(handle);
	if (size < 0) {
		host_os_close_image(handle);
		return STATUS_IO_ERROR;
	}

	host_image& image = sImages[sImageCount];
	image.path = path;
	image.handle = handle;
	image.block_size = blockSize;
	image.file_size = size;
	image.node = nullptr;
	image.reads.Release();
	// The count goes up only after every step has succeeded, so a failed call leaves the table
	// unchanged. The first image gets index 0.
	return sImageCount++;
}


void
host_devices_clear()
{
	for (int32 i = 0; i < sImageCount; i++) {
		host_os_close_image(sImages[i].handle);
		sImages[i].reads.Release();
	}
	// The loop above must come first: overwriting a slot drops its handle and bitmap pointer
	// without releasing them.
	for (host_image& image : sImages)
		image = host_image();
	sImageCount = 0;
}


int32
host_devices_count()
{
	return sImageCount;
}


static host_image*
image_at(int32 index)
{
	return index >= 0 && index < sImageCount ? &sImages[index] : nullptr;
}


const char*
host_devices_path(int32 index)
{
	host_image* image = image_at(index);
	return image != nullptr ? image->path : nullptr;
}


uint32
host_devices_block_size(int32 index)
{
	host_image* image = image_at(index);
	return image != nullptr ? image->block_size : 0;
}


off_t
host_devices_size(int32 index)
{
	host_image* image = image_at(index);
	if (image == nullptr)
		return 0;
	// The division drops a trailing partial block: 1300 bytes in 512-byte blocks give 2 * 512 =
	// 1024.
	return image->file_size / image->block_size * image->block_size;
}


Node*
host_devices_node(int32 index)
{
	host_image* image = image_at(index);
	return image != nullptr ? image->node : nullptr;
}


int32
host_devices_index_of(const Node* device)
{
	// Null is ruled out first because an image without a device has a null node and would
	// otherwise match.
	for (int32 i = 0; device != nullptr && i < sImageCount; i++) {
		if (sImages[i].node == device)
			return i;
	}
	return -1;
}


void
host_devices_set_boot_partitions_observer(
	host_boot_partitions_observer observer, void* cookie)
{
	sObserver = observer;
	sObserverCookie = cookie;
}


status_t
host_devices_read_stats(int32 index, host_read_stats* stats)
{
	host_image* image = image_at(index);
	if (image == nullptr || stats == nullptr)
		return STATUS_BAD_VALUE;
	stats->reads = image->reads.reads;
	stats->distinct_blocks = image->reads.distinctBlocks;
	stats->bytes = image->reads.bytes;
	stats->block_size = image->block_size;
	return STATUS_OK;
}


void
host_devices_set_sample_time(uint64 time)
{
	sSampleTime = time;
}


//	#pragma mark - device hooks


status_t
platform_add_boot_device(stage2_args* /*args*/, NodeList* devicesList)
{
	for (int32 i = 0; i < sImageCount; i++) {
		host_image& image = sImages[i];
		// A skipped image keeps its index and its slot, but its node stays null.
		if (image.block_size > kMaxBlockSize)
			continue;
		HostDevice* device = new(std::nothrow) HostDevice(image.handle,
			image.block_size, (uint64)image.file_size / image.block_size,
			&image.reads);
		if (device == nullptr)
			panic("Can't allocate memory for block devices!");
		image.node = device;
		devicesList->Add(device);
	}
	// The list itself decides the result, so nodes that were in it before the call count as well.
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
	status_t status = move_boot_partition_candidates(bootDevice, partitions,
		bootPartitions);
	// Runs after the candidates have been moved, and whatever the status, so the observer sees the
	// list as the caller will get it.
	if (sObserver != nullptr)
		sObserver(bootDevice, bootPartitions, sObserverCookie);
	return status;
}


status_t
platform_register_boot_device(Node* device)
{
	return add_boot_disk_fields(device, sSampleTime);
}


void
platform_cleanup_devices()
{
}
