// Replaces the loader's allocation entry points (weak in the object the
// fuzz targets link) with tracked host allocations. Semantics follow the
// loader's: malloc(0) and realloc(p, 0) give null, calloc checks the
// product, kernel_args_free() gives back only the latest block.
#include "allocator.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <unordered_map>

#include <boot/kernel_args.h>
#include <memory_regions.h>
#include <support/status.h>

namespace {

enum BlockKind {
	kHeapBlock,
	kKernelArgsBlock,
	kPageBlock,
};

struct Block {
	size_t size;
	// Value of sInput at allocation; allocator_end_input() frees the blocks whose number matches
	// the current one.
	uint64_t input;
	BlockKind kind;
};

typedef std::unordered_map<void*, Block> BlockMap;

// Never destroyed: the loader's static destructors may still free.
BlockMap&
blocks()
{
	static BlockMap* sBlocks = new BlockMap;
	return *sBlocks;
}

// Zero until the first input begins, so blocks allocated before that carry 0 and are kept when
// later inputs end.
uint64_t sInput;
size_t sLiveBytes;
void* sLastKernelArgsBlock;


bool
may_allocate(size_t size)
{
	// The single size is tested first, which keeps the sum small enough that it can't wrap.
	return size <= fuzz::kMaxAllocation
		&& sLiveBytes + size <= fuzz::kMaxLiveBytes;
}


void*
track(void* address, size_t size, BlockKind kind)
{
	if (address == nullptr)
		return nullptr;
	blocks()[address] = Block{size, sInput, kind};
	sLiveBytes += size;
	return address;
}


[[noreturn]] void
bad_release(const char* what, void* address)
{
	fprintf(stderr, "fuzz allocator: %s(%p): not a live block of that "
		"kind\n", what, address);
	abort();
}


// Removes the block from the books; false when it is not a live block of
// that kind.
bool
untrack(void* address, BlockKind kind, size_t* _size = nullptr)
{
	BlockMap::iterator found = blocks().find(address);
	// A block of another kind stays in the books, so freeing page memory as heap memory, for
	// example, is reported by the caller.
	if (found == blocks().end() || found->second.kind != kind)
		return false;
	sLiveBytes -= found->second.size;
	if (_size != nullptr)
		*_size = found->second.size;
	blocks().erase(found);
	return true;
}


void*
heap_allocate(size_t size)
{
	if (size == 0 || !may_allocate(size))
		return nullptr;
	return track(malloc(size), size, kHeapBlock);
}


void
heap_free(void* address)
{
	if (address == nullptr)
		return;
	// The entry goes before the memory does, so a second free of the same address finds nothing
	// and aborts.
	if (!untrack(address, kHeapBlock))
		bad_release("free", address);
	free(address);
}


void*
aligned_block(size_t size, size_t alignment, BlockKind kind)
{
	if (!may_allocate(size))
		return nullptr;
	void* address;
	// A request for zero bytes still gets a real address, but is booked with size 0. The alignment
	// must be a power of two and a multiple of the pointer size, as posix_memalign() demands.
	if (posix_memalign(&address, alignment, size == 0 ? 1 : size) != 0)
		return nullptr;
	return track(address, size, kind);
}

}	// namespace


extern "C" void*
quelt_malloc(size_t size)
{
	return heap_allocate(size);
}


extern "C" void*
quelt_calloc(size_t count, size_t size)
{
	size_t total;
	if (__builtin_mul_overflow(count, size, &total))
		return nullptr;
	void* block = heap_allocate(total);
	if (block != nullptr)
		memset(block, 0, total);
	return block;
}


extern "C" void
quelt_free(void* address)
{
	heap_free(address);
}


// Always moves, so that a stale pointer to the old block is caught.
extern "C" void*
quelt_realloc(void* address, size_t size)
{
	if (size == 0) {
		heap_free(address);
		return nullptr;
	}
	if (address == nullptr)
		return heap_allocate(size);

	BlockMap::iterator found = blocks().find(address);
	if (found == blocks().end() || found->second.kind != kHeapBlock)
		bad_release("realloc", address);
	// Copied out now because heap_allocate() adds an entry to the map, which may rehash and
	// invalidate the iterator.
	size_t oldSize = found->second.size;

	// Old and new block are live together for a moment and both count towards the limit. On
	// failure the old block stays valid.
	void* moved = heap_allocate(size);
	if (moved == nullptr)
		return nullptr;
	// Only the smaller size is copied: growing from 40 to 100 bytes copies 40 and leaves the other
	// 60 unset.
	memcpy(moved, address, oldSize < size ? oldSize : size);
	heap_free(address);
	return moved;
}


void*
kernel_args_malloc(size_t size, uint8 alignment)
{
	// Doubles from 16 until the alignment is covered: 20 gives 32, and the largest uint8, 255,
	// gives 256.
	size_t wanted = 16;
	while (wanted < alignment)
		wanted <<= 1;
	void* block = aligned_block(size, wanted, kKernelArgsBlock);
	// A failed request leaves the previous block as the latest, so it can still be given back.
	if (block != nullptr)
		sLastKernelArgsBlock = block;
	return block;
}


void
kernel_args_free(void* address)
{
	// Any other address is ignored without complaint; such a block stays live until its input
	// ends.
	if (address == nullptr || address != sLastKernelArgsBlock)
		return;
	if (!untrack(address, kKernelArgsBlock))
		bad_release("kernel_args_free", address);
	free(address);
	sLastKernelArgsBlock = nullptr;
}


status_t
platform_backend_allocate_pages(uint64* _physical, size_t pages,
	bool exactAddress)
{
	size_t size;
	if (exactAddress || __builtin_mul_overflow(pages, kPageSize, &size))
		return STATUS_NO_MEMORY;
	void* block = aligned_block(size, kPageSize, kPageBlock);
	if (block == nullptr)
		return STATUS_NO_MEMORY;
	// Host pages come zeroed; so do these.
	memset(block, 0, size);
	*_physical = (uint64)(uintptr_t)block;
	return STATUS_OK;
}


status_t
platform_backend_free_pages(uint64 physical, size_t pages)
{
	void* address = (void*)(uintptr_t)physical;
	size_t size;
	// untrack() runs first and fills in the size. A region must be given back whole: 3 pages
	// allocated can't be released as 2.
	if (!untrack(address, kPageBlock, &size) || size != pages * kPageSize)
		bad_release("platform_backend_free_pages", address);
	free(address);
	return STATUS_OK;
}


namespace fuzz {

void
allocator_begin_input()
{
	sInput++;
	// Keeps this input from giving back a kernel-arguments block that was allocated before it.
	sLastKernelArgsBlock = nullptr;
}


void
allocator_end_input()
{
	BlockMap& map = blocks();
	for (BlockMap::iterator i = map.begin(); i != map.end();) {
		// Blocks from before this input stay allocated and counted.
		if (i->second.input != sInput) {
			++i;
			continue;
		}
		sLiveBytes -= i->second.size;
		free(i->first);
		// erase() returns the next entry, which is why the loop header has no increment. The
		// address is freed first, while the entry that holds it still exists.
		i = map.erase(i);
	}
	sLastKernelArgsBlock = nullptr;
}


size_t
allocator_live_bytes()
{
	return sLiveBytes;
}

}	// namespace fuzz
