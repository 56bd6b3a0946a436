// A small cache of device blocks for one boot. Every read of a partition
// goes to its device; on the firmware each is a Block I/O call, and on
// slow controllers those calls dominate a boot. File-system metadata
// (tables, superblocks, inodes, tree nodes) is read again and again, so
// it is kept here in lines of kLineSize device bytes, at most kLineCount
// of them, the least recently used given up first. Large reads (file
// contents) go straight to the device. Writes drop the lines they touch;
// lines of a device go when its last descriptor is closed.
#ifndef BOOT_PARTITIONS_BLOCK_CACHE_H
#define BOOT_PARTITIONS_BLOCK_CACHE_H

#include <SupportDefs.h>

class Node;

class BlockCache {
public:
	static const size_t kLineSize = 4096;
	static const uint32 kLineCount = 1024;
	// Reads of this many bytes or more are not cached.
	static const size_t kBypassSize = 64 * 1024;

	// Constant-initialised (no static constructor runs for it); the lines
	// are set up on first use.

	// Like read_pos(fd, pos, buffer, length) on the device open on fd.
	ssize_t Read(int fd, off_t pos, void* buffer, size_t length);
	// Drops the lines of `device` that [pos, pos + length) touches.
	void Invalidate(const Node* device, off_t pos, size_t length);
	// Drops every line of `device`.
	void Forget(const Node* device);
	// Drops every line.
	void Reset();

private:
	struct Line {
		const Node* device;
		off_t index;
		size_t valid;
		uint8* data;
		Line* hashNext;
		Line* older;
		Line* newer;
	};

	static const uint32 kBuckets = 1024;

	void _Init();
	Line* _Find(const Node* device, off_t index);
	Line* _Load(int fd, const Node* device, off_t index, off_t deviceSize);
	void _Remove(Line* line);
	void _Unhash(Line* line);
	void _MakeNewest(Line* line);
	void _Unlink(Line* line);
	Line*& _Bucket(const Node* device, off_t index);

	bool fReady;
	Line fLines[kLineCount];
	Line* fBuckets[kBuckets];
	Line* fNewest;
	Line* fOldest;
	Line* fFree;
};

// The cache of this boot, used by the partitions' reads and writes.
ssize_t cached_read_pos(int fd, off_t pos, void* buffer, size_t length);
void block_cache_written(int fd, off_t pos, size_t length);
// Called when the last descriptor of `node` is gone.
void block_cache_forget(const Node* node);
// Forgets everything (a new boot; devices may be gone).
void block_cache_reset();
// With false every read goes to its device (tests that count the reads a
// file system issues); true by default.
void block_cache_set_enabled(bool enabled);

#endif
