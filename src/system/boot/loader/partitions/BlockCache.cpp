/*
 * Serves small device reads from a fixed set of lines, reusing the least recently used one when
 * none is free. Read() splits a request at line boundaries, looks up each line by device and
 * index, has _Load() fill a missing one, and copies out. A line in use sits in a hash chain and in
 * the age list; a free one sits in the free list, which borrows hashNext as its link. Lines are
 * copies, so writes to a device have to be reported through block_cache_written().
 */
#include <boot/partitions/BlockCache.h>

#include <boot/vfs/vfs.h>
#include <string.h>
#include <unistd.h>

// Zero-initialised data costs the image no file bytes, and the lines do
// not depend on the loader heap (which a failed boot gives back).
static const off_t INT64_MAX_VALUE = (off_t)(~(uint64)0 >> 1);

static BlockCache sBlockCache;
static bool sBlockCacheDisabled;
static uint8 sLineData[BlockCache::kLineCount][BlockCache::kLineSize];


void
BlockCache::_Init()
{
	memset(fBuckets, 0, sizeof(fBuckets));
	fNewest = fOldest = fFree = nullptr;
	// Counting down leaves fLines[0] at the head of the free list.
	for (uint32 i = kLineCount; i-- > 0;) {
		fLines[i] = Line{nullptr, -1, 0, sLineData[i], fFree, nullptr,
			nullptr};
		fFree = &fLines[i];
	}
	fReady = true;
}


void
BlockCache::Reset()
{
	_Init();
}


BlockCache::Line*&
BlockCache::_Bucket(const Node* device, off_t index)
{
	// Adding the index puts neighbouring lines of one device in neighbouring buckets.
	uint64 key = ((uint64)(addr_t)device >> 4) * 31 + (uint64)index;
	return fBuckets[key % kBuckets];
}


BlockCache::Line*
BlockCache::_Find(const Node* device, off_t index)
{
	for (Line* line = _Bucket(device, index); line != nullptr;
			line = line->hashNext) {
		if (line->device == device && line->index == index)
			return line;
	}
	return nullptr;
}


void
BlockCache::_Unlink(Line* line)
{
	// The line must be in the age list: with both links null it is taken for the sole entry, and
	// both ends become null.
	if (line->older != nullptr)
		line->older->newer = line->newer;
	else
		fOldest = line->newer;
	if (line->newer != nullptr)
		line->newer->older = line->older;
	else
		fNewest = line->older;
	line->older = line->newer = nullptr;
}


void
BlockCache::_MakeNewest(Line* line)
{
	if (fNewest == line)
		return;
	// A line fresh from _Load() is in no list, so _Unlink() is skipped for it.
	if (line->older != nullptr || line->newer != nullptr || fOldest == line)
		_Unlink(line);
	line->older = fNewest;
	line->newer = nullptr;
	if (fNewest != nullptr)
		fNewest->newer = line;
	fNewest = line;
	if (fOldest == nullptr)
		fOldest = line;
}


void
BlockCache::_Unhash(Line* line)
{
	// Needs device and index as they were when the line was hashed, so callers clear them
	// afterwards.
	Line** link = &_Bucket(line->device, line->index);
	while (*link != nullptr && *link != line)
		link = &(*link)->hashNext;
	if (*link == line)
		*link = line->hashNext;
	line->hashNext = nullptr;
}


// Back to the free list; its buffer is kept for the next line.
void
BlockCache::_Remove(Line* line)
{
	_Unhash(line);
	_Unlink(line);
	line->device = nullptr;
	line->index = -1;
	line->hashNext = fFree;
	fFree = line;
}


BlockCache::Line*
BlockCache::_Load(int fd, const Node* device, off_t index, off_t deviceSize)
{
	Line* line = fFree;
	if (line != nullptr)
		fFree = line->hashNext;
	else {
		// With no free line all are in use, so fOldest is set.
		line = fOldest;
		_Unhash(line);
		_Unlink(line);
	}
	line->device = nullptr;
	line->hashNext = nullptr;

	off_t start = index * (off_t)kLineSize;
	// The last line may be short: if the device ends 512 bytes into it, valid is 512.
	size_t valid = (size_t)min_c((off_t)kLineSize, deviceSize - start);
	// The line is hashed only after a full read, so _Find() never returns one whose read failed.
	if (read_pos(fd, start, line->data, valid) != (ssize_t)valid) {
		line->index = -1;
		line->hashNext = fFree;
		fFree = line;
		return nullptr;
	}

	line->device = device;
	line->index = index;
	line->valid = valid;
	Line*& bucket = _Bucket(device, index);
	line->hashNext = bucket;
	bucket = line;
	_MakeNewest(line);
	return line;
}


ssize_t
BlockCache::Read(int fd, off_t pos, void* buffer, size_t length)
{
	if (!fReady)
		_Init();
	Node* device = get_node_from(fd);
	off_t deviceSize = device != nullptr ? device->Size() : 0;
	uint32 blockSize = device != nullptr ? device->BlockSize() : 0;
	// What the cache cannot serve exactly as the device would (errors at
	// and past the end included) goes to the device.
	if (device == nullptr || length == 0 || length >= kBypassSize || pos < 0
		|| blockSize == 0 || blockSize > kLineSize
		|| kLineSize % blockSize != 0 || pos > deviceSize
		|| (off_t)length > deviceSize - pos)
		return read_pos(fd, pos, buffer, length);

	size_t done = 0;
	while (done < length) {
		off_t position = pos + (off_t)done;
		off_t index = position / (off_t)kLineSize;
		Line* line = _Find(device, index);
		if (line != nullptr)
			_MakeNewest(line);
		else
			line = _Load(fd, device, index, deviceSize);
		if (line == nullptr) {
			// The device decides, as without a cache.
			ssize_t result = read_pos(fd, position, (uint8*)buffer + done,
				length - done);
			// Bytes already copied are reported instead of the error.
			if (result < 0)
				return done > 0 ? (ssize_t)done : result;
			return done + result;
		}

		// A read of 300 bytes starting 100 before a line's end copies 100, then 200 from the start
		// of the next line.
		size_t within = position - index * (off_t)kLineSize;
		size_t count = min_c(length - done, line->valid - within);
		memcpy((uint8*)buffer + done, line->data + within, count);
		done += count;
	}
	return done;
}


void
BlockCache::Invalidate(const Node* device, off_t pos, size_t length)
{
	if (!fReady || pos < 0 || length == 0)
		return;
	// The last byte touched, inclusive, capped where the sum would overflow.
	off_t end;
	if (length > (size_t)INT64_MAX_VALUE
		|| __builtin_add_overflow(pos, (off_t)(length - 1), &end))
		end = INT64_MAX_VALUE;
	off_t first = pos / (off_t)kLineSize;
	off_t last = end / (off_t)kLineSize;
	// For a wide range, visiting each line once takes fewer steps than a lookup per index.
	if (last - first >= (off_t)kLineCount) {
		for (uint32 i = 0; i < kLineCount; i++) {
			Line* line = &fLines[i];
			if (line->device == device && line->index >= first
				&& line->index <= last)
				_Remove(line);
		}
		return;
	}
	for (off_t index = first; index <= last; index++) {
		if (Line* line = _Find(device, index))
			_Remove(line);
	}
}


void
BlockCache::Forget(const Node* device)
{
	if (!fReady || fNewest == nullptr)
		return;
	for (uint32 i = 0; i < kLineCount; i++) {
		if (fLines[i].device == device)
			_Remove(&fLines[i]);
	}
}


ssize_t
cached_read_pos(int fd, off_t pos, void* buffer, size_t length)
{
	if (sBlockCacheDisabled)
		return read_pos(fd, pos, buffer, length);
	return sBlockCache.Read(fd, pos, buffer, length);
}


void
block_cache_written(int fd, off_t pos, size_t length)
{
	Node* device = get_node_from(fd);
	// Lines are dropped, not updated; the next read fetches them again.
	if (device != nullptr)
		sBlockCache.Invalidate(device, pos, length);
}


void
block_cache_forget(const Node* node)
{
	sBlockCache.Forget(node);
}


void
block_cache_reset()
{
	sBlockCache.Reset();
}


void
block_cache_set_enabled(bool enabled)
{
	// Emptied now, so that a later enable starts without old lines.
	if (!enabled)
		sBlockCache.Reset();
	sBlockCacheDisabled = !enabled;
}
