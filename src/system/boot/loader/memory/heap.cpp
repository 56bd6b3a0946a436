// The loader heap. Chunks carry their size in front; free chunks sit in a
// splay tree keyed by (usable size, address) for best fit, and on a chain in
// the same order for the checking walks of free(). Requests of 16 KiB and
// more bypass the block and become platform regions, tracked in a small hash
// table so that free() and realloc() can find their size.
#include <assert.h>
#include <boot/memory/heap.h>
#include <boot/platform.h>
#include <support/status.h>
#include <util/SplayTree.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

static const size_t kChunkHeaderSize = 8;
static const size_t kMinimumAllocation = 24;
static const size_t kMinimumChunkSize = kChunkHeaderSize + kMinimumAllocation;
static const uint32 kLargeAllocationBuckets = 64;


struct Chunk {
	uint64 fSize;

	uint64 UsableSize() const { return fSize - kChunkHeaderSize; }
	addr_t Address() const { return (addr_t)this; }
	addr_t End() const { return Address() + fSize; }
	void* Data() { return (uint8*)this + kChunkHeaderSize; }

	static Chunk* FromData(void* data)
		{ return (Chunk*)((uint8*)data - kChunkHeaderSize); }
};


struct FreeChunk : Chunk {
	FreeChunk* fLeft;
	FreeChunk* fRight;
	FreeChunk* fNext;
};


struct FreeChunkKey {
	uint64 size;
	addr_t address;
};


struct FreeChunkTreeDefinition {
	typedef FreeChunkKey KeyType;
	typedef FreeChunk NodeType;

	static KeyType GetKey(const FreeChunk* chunk)
		{ return FreeChunkKey{chunk->UsableSize(), chunk->Address()}; }
	static FreeChunk*& GetLeft(FreeChunk* chunk) { return chunk->fLeft; }
	static FreeChunk*& GetRight(FreeChunk* chunk) { return chunk->fRight; }
	static FreeChunk*& GetListLink(FreeChunk* chunk) { return chunk->fNext; }

	static int Compare(const FreeChunkKey& key, const FreeChunk* chunk)
	{
		uint64 size = chunk->UsableSize();
		if (key.size != size)
			return key.size < size ? -1 : 1;
		addr_t address = chunk->Address();
		if (key.address != address)
			return key.address < address ? -1 : 1;
		return 0;
	}
};

typedef SplayTree<FreeChunkTreeDefinition> FreeChunkTree;


struct LargeAllocation {
	void* address;
	uint64 size;
	LargeAllocation* hashNext;
};

static_assert(sizeof(LargeAllocation) == 24, "large allocation record");


// Records of large allocations by address; the bucket array itself comes
// from the heap in heap_init().
class LargeAllocationTable {
public:
	void Init(LargeAllocation** buckets, uint32 bucketCount)
	{
		fBuckets = buckets;
		fBucketCount = bucketCount;
		fItemCount = 0;
		for (uint32 i = 0; i < bucketCount; i++)
			fBuckets[i] = nullptr;
	}

	void Reset()
	{
		fBuckets = nullptr;
		fBucketCount = 0;
		fItemCount = 0;
	}

	uint32 CountItems() const { return fItemCount; }

	void Insert(LargeAllocation* allocation)
	{
		LargeAllocation*& head = fBuckets[_Bucket(allocation->address)];
		allocation->hashNext = head;
		head = allocation;
		fItemCount++;
	}

	LargeAllocation* Lookup(const void* address) const
	{
		if (fBuckets == nullptr)
			return nullptr;
		LargeAllocation* allocation = fBuckets[_Bucket(address)];
		while (allocation != nullptr && allocation->address != address)
			allocation = allocation->hashNext;
		return allocation;
	}

	void Remove(LargeAllocation* allocation)
	{
		LargeAllocation** link = &fBuckets[_Bucket(allocation->address)];
		while (*link != nullptr) {
			if (*link == allocation) {
				*link = allocation->hashNext;
				fItemCount--;
				return;
			}
			link = &(*link)->hashNext;
		}
	}

private:
	uint32 _Bucket(const void* address) const
		{ return ((addr_t)address >> 3) & (fBucketCount - 1); }

	LargeAllocation** fBuckets;
	uint32 fBucketCount;
	uint32 fItemCount;
};

}	// namespace


static addr_t sHeapBase;
static addr_t sHeapEnd;
static uint64 sMaxHeapSize;
static uint64 sAvailable;
static uint64 sMaxHeapUsage;
static FreeChunkTree sFreeChunkTree;
static LargeAllocationTable sLargeAllocations;


static void
update_max_usage()
{
	uint64 used = sMaxHeapSize - sAvailable;
	if (used > sMaxHeapUsage)
		sMaxHeapUsage = used;
}


static void
insert_free_chunk(FreeChunk* chunk)
{
	assert(chunk->Address() >= sHeapBase && chunk->End() <= sHeapEnd);
	sFreeChunkTree.Insert(chunk);
	sAvailable += chunk->UsableSize();
}


static void
remove_free_chunk(FreeChunk* chunk)
{
	assert(chunk->UsableSize() <= sAvailable);
	sFreeChunkTree.Remove(chunk);
	sAvailable -= chunk->UsableSize();
}


static bool
is_heap_address(const void* address)
{
	return (addr_t)address >= sHeapBase && (addr_t)address < sHeapEnd;
}


static void*
malloc_large(size_t size)
{
	LargeAllocation* allocation
		= (LargeAllocation*)malloc(sizeof(LargeAllocation));
	if (allocation == nullptr) {
		dprintf("malloc_large(): Out of memory!\n");
		return nullptr;
	}

	allocation->size = size;
	allocation->address = nullptr;
	if (platform_allocate_region(&allocation->address, size, kRegionData,
			false) != STATUS_OK) {
		dprintf("malloc_large(): Out of memory!\n");
		free(allocation);
		return nullptr;
	}

	sLargeAllocations.Insert(allocation);
	return allocation->address;
}


static void
free_large(void* address)
{
	LargeAllocation* allocation = sLargeAllocations.Lookup(address);
	if (allocation == nullptr)
		panic("free_large(%p): unknown allocation!\n", address);

	sLargeAllocations.Remove(allocation);
	platform_free_region(allocation->address, allocation->size);
	free(allocation);
}


// Halts when a free chunk on the chain is impossible or holds the chunk
// that is being freed again: a block freed twice may have been merged into
// its lower neighbour in between.
static void
check_free_chain(const Chunk* freed)
{
	for (FreeChunk* chunk = sFreeChunkTree.Head(); chunk != nullptr;
			chunk = chunk->fNext) {
		if (chunk->UsableSize() > sAvailable
			|| (freed->Address() >= chunk->Address()
				&& freed->Address() < chunk->End())) {
			panic("invalid chunk in free list (%p (%zu)), or double free\n",
				chunk, (size_t)chunk->UsableSize());
		}
	}
}


// Joins the freed chunk with the free chunks right below and above it;
// returns the chunk that now starts the joined area.
static Chunk*
merge_with_neighbours(Chunk* chunk)
{
	int merged = 0;
	FreeChunk* candidate = sFreeChunkTree.Head();
	while (candidate != nullptr && merged < 2) {
		FreeChunk* next = candidate->fNext;
		if (candidate->End() == chunk->Address()) {
			remove_free_chunk(candidate);
			candidate->fSize += chunk->fSize;
			chunk = candidate;
			merged++;
		} else if (candidate->Address() == chunk->End()) {
			remove_free_chunk(candidate);
			chunk->fSize += candidate->fSize;
			merged++;
		}
		candidate = next;
	}
	return chunk;
}


status_t
heap_init(stage2_args* args)
{
	void* base;
	void* top;
	if (platform_init_heap(args, &base, &top) < STATUS_OK)
		return STATUS_ERROR;

	// Chunk sizes are multiples of 8, so the block must be 8-aligned and
	// large enough for at least one chunk.
	addr_t start = ROUND_UP((addr_t)base, 8);
	addr_t end = ROUND_DOWN((addr_t)top, 8);
	if (end <= start || end - start < kMinimumChunkSize)
		return STATUS_ERROR;

	sHeapBase = start;
	sHeapEnd = end;
	sMaxHeapSize = end - start;

	FreeChunk* chunk = (FreeChunk*)start;
	chunk->fSize = end - start;
	chunk->fNext = nullptr;
	sFreeChunkTree = FreeChunkTree();
	sFreeChunkTree.Insert(chunk);
	sAvailable = chunk->UsableSize();
	sMaxHeapUsage = kChunkHeaderSize;

	LargeAllocation** buckets = (LargeAllocation**)malloc(
		kLargeAllocationBuckets * sizeof(LargeAllocation*));
	if (buckets == nullptr)
		return STATUS_NO_MEMORY;
	sLargeAllocations.Init(buckets, kLargeAllocationBuckets);
	return STATUS_OK;
}


void
heap_release(stage2_args* args)
{
	platform_release_heap(args, (void*)sHeapBase);

	// The block is gone: what is freed from now on (static destructors,
	// objects torn down after the release) must not reach into it.
	sHeapBase = 0;
	sHeapEnd = 0;
	sMaxHeapSize = 0;
	sAvailable = 0;
	sFreeChunkTree = FreeChunkTree();
	sLargeAllocations.Reset();
}


void
heap_print_statistics()
{
	dprintf("maximum boot loader heap usage: %zu, currently used: %zu\n",
		(size_t)sMaxHeapUsage, (size_t)(sMaxHeapSize - sAvailable));
}


void
heap_get_statistics(heap_statistics* statistics)
{
	statistics->base = sHeapBase;
	statistics->end = sHeapEnd;
	statistics->max_heap_size = sMaxHeapSize;
	statistics->available = sAvailable;
	statistics->max_heap_usage = sMaxHeapUsage;
	statistics->free_chunk_count = 0;
	for (FreeChunk* chunk = sFreeChunkTree.Head(); chunk != nullptr;
			chunk = chunk->fNext)
		statistics->free_chunk_count++;
	statistics->large_allocation_count = sLargeAllocations.CountItems();
}


uint64
heap_chunk_size(const void* allocation)
{
	if (allocation == nullptr || !is_heap_address(allocation))
		return 0;
	return Chunk::FromData(const_cast<void*>(allocation))->fSize;
}


extern "C" void*
malloc(size_t size)
{
	if (sHeapBase == 0 || size == 0)
		return nullptr;

	// Raising to a multiple of 8 must not wrap around.
	if (size > ~(size_t)0 - 7)
		return nullptr;
	if (size < kMinimumAllocation)
		size = kMinimumAllocation;
	size = ROUND_UP(size, 8);

	if (size > kLargeAllocationThreshold)
		return malloc_large(size);

	if (sAvailable < size) {
		dprintf("malloc(): Out of memory allocating a block of %ld bytes, "
			"only %ld left!\n", (long)size, (long)sAvailable);
		return nullptr;
	}

	FreeChunkKey key = {size, 0};
	sFreeChunkTree.Splay(key);
	FreeChunk* chunk = sFreeChunkTree.FindCeiling(key);
	if (chunk == nullptr) {
		dprintf("malloc(): Out of memory allocating a block of %ld bytes, "
			"no free chunks!\n", (long)size);
		return nullptr;
	}

	remove_free_chunk(chunk);

	if (chunk->UsableSize() >= size + kMinimumChunkSize) {
		FreeChunk* rest = (FreeChunk*)(chunk->Address() + kChunkHeaderSize
			+ size);
		rest->fSize = chunk->fSize - size - kChunkHeaderSize;
		chunk->fSize = size + kChunkHeaderSize;
		insert_free_chunk(rest);
	}

	update_max_usage();
	return chunk->Data();
}


extern "C" void*
calloc(size_t count, size_t size)
{
	size_t total;
	if (__builtin_mul_overflow(count, size, &total))
		return nullptr;
	void* block = malloc(total);
	if (block != nullptr)
		memset(block, 0, total);
	return block;
}


extern "C" void
free(void* pointer)
{
	// Nothing can have come from a heap that does not exist (any more).
	if (pointer == nullptr || sHeapBase == 0)
		return;

	if (!is_heap_address(pointer)) {
		free_large(pointer);
		return;
	}

	// A pointer that cannot start a chunk's data has no header to read.
	if ((addr_t)pointer % 8 != 0
		|| (addr_t)pointer < sHeapBase + kChunkHeaderSize)
		panic("freed chunk %p clobbered (%#zx)!\n", Chunk::FromData(pointer),
			(size_t)0);

	// Every chunk is at least the minimum size, a multiple of 8, and inside
	// the block; anything else would corrupt the neighbours once it is
	// linked in as a free chunk.
	Chunk* chunk = Chunk::FromData(pointer);
	if (chunk->UsableSize() > sMaxHeapSize - sAvailable
		|| chunk->fSize < kMinimumChunkSize || chunk->fSize % 8 != 0
		|| chunk->fSize > sHeapEnd - chunk->Address()) {
		panic("freed chunk %p clobbered (%#zx)!\n", chunk,
			(size_t)chunk->UsableSize());
	}

	check_free_chain(chunk);
	chunk = merge_with_neighbours(chunk);

	insert_free_chunk((FreeChunk*)chunk);
	update_max_usage();
}


// Moves a block to a new allocation of `size` bytes, copying `copySize`.
static void*
move_block(void* pointer, size_t size, size_t copySize)
{
	void* moved = malloc(size);
	if (moved == nullptr)
		return nullptr;
	memcpy(moved, pointer, copySize);
	free(pointer);
	return moved;
}


extern "C" void*
realloc(void* pointer, size_t size)
{
	if (size == 0) {
		free(pointer);
		return nullptr;
	}
	if (pointer == nullptr)
		return malloc(size);
	if (sHeapBase == 0)
		return nullptr;

	uint64 oldSize;
	if (is_heap_address(pointer))
		oldSize = Chunk::FromData(pointer)->UsableSize();
	else {
		LargeAllocation* allocation = sLargeAllocations.Lookup(pointer);
		if (allocation == nullptr) {
			panic("realloc(%p, %zu): unknown allocation!\n", pointer,
				size);
		}
		oldSize = allocation->size;
	}

	if (size > oldSize)
		return move_block(pointer, size, oldSize);

	// Shrinking keeps the block unless it would waste most of a sizeable
	// one.
	if (oldSize >= 128 && size <= oldSize / 3)
		return move_block(pointer, size, size);
	return pointer;
}
