// The host platform's disks: image files offered to the loader as whole-disk
// devices, in the order they were added, each with its own logical block
// size. Interface header for host code (bootfs, tests) and the host hooks.
#ifndef HOST_DEVICES_H
#define HOST_DEVICES_H

#include <SupportDefs.h>

class Node;
template<typename T> class DoublyLinkedList;
typedef DoublyLinkedList<Node> NodeList;

static const int32 kHostMaxImages = 16;
static const uint32 kHostDefaultBlockSize = 512;

// Opens the image read-only now, so that an unreadable file is reported
// before the loader runs; the path is kept, not copied. Block sizes: powers of two from 512 to 8192
// (larger ones are skipped like the firmware platform skips them).
// Returns the image's index or a negative status.
int32 host_devices_add_image(const char* path,
	uint32 blockSize = kHostDefaultBlockSize);
// Forgets every image (closing them); device nodes already handed to the
// loader must be gone.
void host_devices_clear();

int32 host_devices_count();
const char* host_devices_path(int32 index);
uint32 host_devices_block_size(int32 index);
// Bytes of whole blocks of the image (what the device's Size() reports).
off_t host_devices_size(int32 index);

// The device node made for the image by platform_add_boot_device, or null
// before that; and the reverse mapping (-1 for a node that is no image).
Node* host_devices_node(int32 index);
int32 host_devices_index_of(const Node* device);

// Called by platform_get_boot_partitions with the candidates it chose for
// a device (in the order they will be tried), for tools that show the boot
// search. Null: no observer.
typedef void (*host_boot_partitions_observer)(Node* device,
	NodeList* bootPartitions, void* cookie);
void host_devices_set_boot_partitions_observer(
	host_boot_partitions_observer observer, void* cookie);

// What the loader read from an image's device: read calls, the distinct
// device blocks they covered, and their bytes.
struct host_read_stats {
	uint64 reads;
	uint64 distinct_blocks;
	uint64 bytes;
	uint32 block_size;
};
// STATUS_BAD_VALUE for an index without an image.
status_t host_devices_read_stats(int32 index, host_read_stats* stats);

// The time that the disk identifier's pseudo-random sample uses on the
// host (the firmware platform takes the system time).
void host_devices_set_sample_time(uint64 time);

#endif
