// The loader heap: chunk sizes, best fit, splitting, merging, large
// allocations, realloc rules, statistics and the halting checks.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <boot/memory/heap.h>
#include <boot/stage2.h>
#include <host_platform.h>
#include <quelt_names.h>

namespace {

// HeapTest starts each test with a fresh heap and an empty log, then allocates and frees blocks
// and checks addresses, chunk sizes, statistics and log text. A chunk is an 8-byte header followed
// by the usable bytes, and the pointer handed out is the one after the header. Many expected
// numbers follow from that header, from rounding to 8 bytes and from the 32-byte minimum chunk.
// The death tests at the end corrupt or misuse a block and expect the heap to halt with a message.
const uint64_t kHostHeapSize = 32 * 1024 * 1024;

// Returns a snapshot by value, so a test can keep one from before a step and compare it with a
// later one.
heap_statistics
statistics()
{
	heap_statistics stats;
	heap_get_statistics(&stats);
	return stats;
}


// Tells a chunk of the heap block from a large allocation, which lies outside it. The end address
// is exclusive.
bool
in_heap(const void* pointer)
{
	heap_statistics stats = statistics();
	return (addr_t)pointer >= stats.base && (addr_t)pointer < stats.end;
}


std::string
log_text()
{
	return host_platform_log_text(nullptr);
}


class HeapTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		// Initialisation comes before clearing the log, so anything it prints cannot end up in a
		// test's expected text.
		ASSERT_EQ(heap_init(&fArgs), 0);
		host_platform_clear_output();
	}

	// Allocates `size` bytes followed by a guard block, so that freeing
	// the first leaves a free chunk with allocated neighbours.
	void* AllocateIsolated(size_t size)
	{
		void* block = quelt_malloc(size);
		EXPECT_NE(block, nullptr);
		fGuards.push_back(quelt_malloc(24));
		return block;
	}

	stage2_args fArgs = {};
	// Guards are never freed within a test; freeing one would let its neighbours merge and change
	// the addresses and sizes the tests expect.
	std::vector<void*> fGuards;
};

}	// namespace


// Uses no fixture, so no heap_init() runs first. Both the small and the large path must fail, as
// must calloc and a realloc that acts as malloc.
TEST(HeapUninitializedTest, MallocFailsBeforeInit)
{
	EXPECT_EQ(quelt_malloc(1), nullptr);
	EXPECT_EQ(quelt_malloc(100000), nullptr);
	EXPECT_EQ(quelt_calloc(4, 4), nullptr);
	EXPECT_EQ(quelt_realloc(nullptr, 8), nullptr);
}


TEST_F(HeapTest, InitMakesOneChunkAndAllocatesTheBucketArray)
{
	heap_statistics stats = statistics();
	EXPECT_EQ(stats.max_heap_size, kHostHeapSize);
	EXPECT_EQ(stats.end - stats.base, kHostHeapSize);
	// The whole block minus its header, minus the 512-byte bucket array in
	// a 520-byte chunk.
	EXPECT_EQ(stats.available, kHostHeapSize - 8 - 520);
	// Usage is the heap size minus the usable bytes of the free chunks: the 520-byte bucket chunk
	// plus the 8-byte header of the remaining free chunk gives 528.
	EXPECT_EQ(stats.max_heap_usage, 528u);
	EXPECT_EQ(stats.free_chunk_count, 1u);
	EXPECT_EQ(stats.large_allocation_count, 0u);

	heap_print_statistics();
	EXPECT_EQ(log_text(), "maximum boot loader heap usage: 528, currently "
		"used: 528\n");
}


TEST_F(HeapTest, SmallRequestsAreRoundedToChunkSizes)
{
	// The request is rounded up to 8, the 8-byte header is added and the result is at least 32. So
	// 25 becomes 32 and then 40, and 100 becomes 104 and then 112.
	struct { size_t request; uint64_t chunkSize; } cases[] = {
		{1, 32}, {8, 32}, {24, 32}, {25, 40}, {32, 40}, {33, 48},
		{100, 112}, {16376, 16384},
	};
	for (const auto& c : cases) {
		void* block = quelt_malloc(c.request);
		ASSERT_NE(block, nullptr) << c.request;
		EXPECT_TRUE(in_heap(block)) << c.request;
		EXPECT_EQ((addr_t)block % 8, 0u) << c.request;
		EXPECT_EQ(heap_chunk_size(block), c.chunkSize) << c.request;
	}
	EXPECT_EQ(quelt_malloc(0), nullptr);
}


TEST_F(HeapTest, AllocationsDoNotOverlapAndKeepTheirContents)
{
	std::vector<std::pair<uint8_t*, size_t>> blocks;
	for (size_t i = 0; i < 200; i++) {
		size_t size = 1 + (i * 37) % 700;
		uint8_t* block = (uint8_t*)quelt_malloc(size);
		ASSERT_NE(block, nullptr);
		memset(block, (int)i, size);
		blocks.push_back({block, size});
		// Every third step frees the block at half the index, which mixes reuse and merging into
		// the sequence. No index comes up twice, so nothing is freed twice, and the size of 0
		// makes the final check skip the block. With 200 blocks each fill byte is unique, so an
		// overlap shows.
		if (i % 3 == 0) {
			quelt_free(blocks[i / 2].first);
			blocks[i / 2].second = 0;
		}
	}
	for (size_t i = 0; i < blocks.size(); i++) {
		for (size_t j = 0; j < blocks[i].second; j++)
			ASSERT_EQ(blocks[i].first[j], (uint8_t)i) << i;
	}
}


TEST_F(HeapTest, LargeAllocationBoundary)
{
	void* small = quelt_malloc(16376);
	ASSERT_NE(small, nullptr);
	EXPECT_TRUE(in_heap(small));
	EXPECT_EQ(statistics().large_allocation_count, 0u);

	// 16376 bytes plus the header make a 16384-byte chunk, the largest served from the heap. One
	// byte more becomes a large allocation, for which heap_chunk_size() returns 0.
	void* large = quelt_malloc(16377);
	ASSERT_NE(large, nullptr);
	EXPECT_FALSE(in_heap(large));
	EXPECT_EQ(heap_chunk_size(large), 0u);
	EXPECT_EQ(statistics().large_allocation_count, 1u);
	memset(large, 0x5a, 16384);

	quelt_free(large);
	EXPECT_EQ(statistics().large_allocation_count, 0u);
	quelt_free(small);
}


TEST_F(HeapTest, BestFitTakesTheSmallestChunkThatFits)
{
	void* a = AllocateIsolated(96);
	void* b = AllocateIsolated(200);
	void* c = AllocateIsolated(152);
	quelt_free(a);
	quelt_free(b);
	quelt_free(c);

	// 96 is too small, 152 fits better than 200.
	EXPECT_EQ(quelt_malloc(120), c);
	EXPECT_EQ(quelt_malloc(96), a);
	EXPECT_EQ(quelt_malloc(160), b);
}


TEST_F(HeapTest, EqualSizesAreTakenByLowerAddress)
{
	void* low = AllocateIsolated(64);
	void* high = AllocateIsolated(64);
	ASSERT_LT((addr_t)low, (addr_t)high);
	// Freed in the opposite order to their addresses: a list that served the oldest entry first
	// would return high before low.
	quelt_free(high);
	quelt_free(low);

	EXPECT_EQ(quelt_malloc(64), low);
	EXPECT_EQ(quelt_malloc(64), high);
}


TEST_F(HeapTest, SplitNeedsRoomForAWholeChunk)
{
	// A free chunk of usable size 96 with allocated neighbours.
	void* block = AllocateIsolated(96);
	quelt_free(block);
	uint32_t freeChunks = statistics().free_chunk_count;

	// 72 + 24: the rest could not hold a chunk, so all of it is handed out.
	void* whole = quelt_malloc(72);
	ASSERT_EQ(whole, block);
	// The caller gets the full 96 usable bytes plus the header, although 72 were asked for.
	EXPECT_EQ(heap_chunk_size(whole), 104u);
	EXPECT_EQ(statistics().free_chunk_count, freeChunks - 1);
	quelt_free(whole);

	// 64 + 32: split, and the 32-byte rest stays free.
	uint64_t available = statistics().available;
	void* front = quelt_malloc(64);
	ASSERT_EQ(front, block);
	EXPECT_EQ(heap_chunk_size(front), 72u);
	EXPECT_EQ(statistics().free_chunk_count, freeChunks);
	// The free chunk of 96 usable bytes is gone, and the 32-byte rest adds 24, since its own
	// header does not count as available.
	EXPECT_EQ(statistics().available, available - 96 + 24);

	void* rest = quelt_malloc(24);
	EXPECT_EQ(rest, (uint8_t*)block + 72);
	EXPECT_EQ(heap_chunk_size(rest), 32u);
}


TEST_F(HeapTest, FreeMergesWithBothNeighbours)
{
	void* lower = quelt_malloc(40);
	void* middle = quelt_malloc(80);
	void* upper = quelt_malloc(120);
	// Keeps the upper block from merging with the free rest of the heap when it is freed.
	fGuards.push_back(quelt_malloc(24));
	uint64_t middleChunk = heap_chunk_size(middle);

	quelt_free(lower);
	quelt_free(upper);
	heap_statistics before = statistics();

	quelt_free(middle);
	heap_statistics after = statistics();
	// Besides the middle chunk's 88 bytes, the header of the upper chunk becomes usable: 40 + 120
	// before, 264 - 8 = 256 after, a gain of 96. Two free chunks turn into one.
	EXPECT_EQ(after.available, before.available + middleChunk + 8);
	EXPECT_EQ(after.free_chunk_count, before.free_chunk_count - 1);

	// One chunk spans all three now: 48 + 88 + 128 bytes.
	void* joined = quelt_malloc(48 + 88 + 128 - 8);
	EXPECT_EQ(joined, lower);
	EXPECT_EQ(heap_chunk_size(joined), 48u + 88 + 128);
}


TEST_F(HeapTest, FreeMergesWithTheRestOfTheBlock)
{
	uint64_t available = statistics().available;
	void* block = quelt_malloc(1000);
	// With no guard behind it, the block joins the large free chunk that follows, so one free
	// chunk is left and the next request gets the same address.
	quelt_free(block);
	EXPECT_EQ(statistics().available, available);
	EXPECT_EQ(statistics().free_chunk_count, 1u);
	EXPECT_EQ(quelt_malloc(1000), block);
}


TEST_F(HeapTest, MaximumUsageFollowsThePeak)
{
	uint64_t base = statistics().max_heap_usage;
	void* block = quelt_malloc(10000);
	// 10000 is already a multiple of 8, so the header alone is added. The peak must stay after the
	// free, while the current usage falls back to its start value.
	EXPECT_EQ(statistics().max_heap_usage, base + 10008);
	quelt_free(block);
	EXPECT_EQ(statistics().max_heap_usage, base + 10008);

	heap_print_statistics();
	EXPECT_EQ(log_text(), "maximum boot loader heap usage: "
		+ std::to_string(base + 10008) + ", currently used: "
		+ std::to_string(base) + "\n");
}


TEST_F(HeapTest, ReallocShrinkMovesOnlyBelowAThird)
{
	// A block moves when three times the new size is below the old usable size: 3 * 66 = 198 is
	// less than 200, but 3 * 67 = 201 is not. Likewise 42 moves and 43 stays for 128. Small blocks
	// are exempt: 120 stays even when shrunk to 1.
	struct { size_t oldSize; size_t newSize; bool moves; } cases[] = {
		{200, 66, true},
		{200, 67, false},
		{200, 200, false},
		{120, 1, false},
		{128, 42, true},
		{128, 43, false},
	};
	for (const auto& c : cases) {
		uint8_t* block = (uint8_t*)quelt_malloc(c.oldSize);
		ASSERT_NE(block, nullptr);
		// The limit depends on the chunk's usable size, so the case is meaningful only if the
		// chunk holds exactly oldSize bytes.
		ASSERT_EQ(heap_chunk_size(block) - 8, c.oldSize);
		for (size_t i = 0; i < c.oldSize; i++)
			block[i] = (uint8_t)(i + 1);

		uint8_t* result = (uint8_t*)quelt_realloc(block, c.newSize);
		ASSERT_NE(result, nullptr);
		EXPECT_EQ(result != block, c.moves)
			<< c.oldSize << " -> " << c.newSize;
		for (size_t i = 0; i < c.newSize; i++)
			ASSERT_EQ(result[i], (uint8_t)(i + 1)) << c.newSize;
		quelt_free(result);
	}
}


TEST_F(HeapTest, ReallocGrowCopiesAndFreesTheOldBlock)
{
	uint8_t* block = (uint8_t*)quelt_malloc(50);
	memset(block, 0xab, 50);
	fGuards.push_back(quelt_malloc(24));

	uint8_t* grown = (uint8_t*)quelt_realloc(block, 300);
	ASSERT_NE(grown, nullptr);
	EXPECT_NE(grown, block);
	for (int i = 0; i < 50; i++)
		ASSERT_EQ(grown[i], 0xab);
	// The old chunk is free again and the best fit for its size.
	EXPECT_EQ(quelt_malloc(50), block);

	// Growing into a large allocation and back.
	uint8_t* large = (uint8_t*)quelt_realloc(grown, 40000);
	ASSERT_NE(large, nullptr);
	EXPECT_FALSE(in_heap(large));
	for (int i = 0; i < 50; i++)
		ASSERT_EQ(large[i], 0xab);
	// 30000 is more than a third of 40000, so the large allocation stays in place; 100 is far
	// below and moves the data back into the heap, releasing the large one.
	EXPECT_EQ(quelt_realloc(large, 30000), large);
	uint8_t* back = (uint8_t*)quelt_realloc(large, 100);
	EXPECT_TRUE(in_heap(back));
	EXPECT_EQ(back[49], 0xab);
	EXPECT_EQ(statistics().large_allocation_count, 0u);
}


TEST_F(HeapTest, ReallocEdgeCases)
{
	void* block = quelt_realloc(nullptr, 40);
	ASSERT_NE(block, nullptr);
	EXPECT_TRUE(in_heap(block));

	uint64_t available = statistics().available;
	uint64_t chunkSize = heap_chunk_size(block);
	EXPECT_EQ(quelt_realloc(block, 0), nullptr);
	// Freed and merged with the rest of the block, header included.
	EXPECT_EQ(statistics().available, available + chunkSize);

	// A failed growth leaves the block alone.
	void* kept = quelt_malloc(64);
	memset(kept, 0x11, 64);
	EXPECT_EQ(quelt_realloc(kept, ~(size_t)0 - 100), nullptr);
	EXPECT_EQ(((uint8_t*)kept)[63], 0x11);
	quelt_free(kept);
}


TEST_F(HeapTest, CallocClearsAndRejectsOverflow)
{
	uint8_t* dirty = (uint8_t*)quelt_malloc(100);
	memset(dirty, 0xff, 100);
	quelt_free(dirty);

	uint8_t* block = (uint8_t*)quelt_calloc(10, 10);
	// The same chunk must come back, or the zeros would not prove that calloc cleared the old 0xff
	// bytes.
	ASSERT_EQ(block, dirty);
	for (int i = 0; i < 100; i++)
		ASSERT_EQ(block[i], 0) << i;

	// The first product wraps to a huge value, the second to exactly 0. The overflow must be found
	// before the multiplication result is used as a size.
	EXPECT_EQ(quelt_calloc(~(size_t)0 / 2, 3), nullptr);
	EXPECT_EQ(quelt_calloc((size_t)1 << 32, (size_t)1 << 32), nullptr);
	EXPECT_EQ(quelt_calloc(0, 10), nullptr);
}


TEST_F(HeapTest, RequestsNearTheTopOfTheSizeRangeFail)
{
	// Raising these to a multiple of 8 would wrap around to tiny sizes.
	for (size_t size : {~(size_t)0, ~(size_t)0 - 1, ~(size_t)0 - 6}) {
		EXPECT_EQ(quelt_malloc(size), nullptr) << size;
	}
	host_platform_clear_output();

	// This value is a multiple of 8 already, so rounding does not wrap and the request gets as far
	// as the large allocator, which logs the failure.
	EXPECT_EQ(quelt_malloc(~(size_t)0 - 7), nullptr);
	EXPECT_EQ(log_text(), "malloc_large(): Out of memory!\n");
	EXPECT_EQ(statistics().large_allocation_count, 0u);
}


TEST_F(HeapTest, OutOfMemoryMessages)
{
	// Fill the heap: large blocks first, then the smallest ones.
	std::vector<void*> blocks;
	while (void* block = quelt_malloc(16376))
		blocks.push_back(block);
	uint64_t left = statistics().available;
	EXPECT_LT(left, 16376u);
	EXPECT_EQ(log_text(), "malloc(): Out of memory allocating a block of "
		"16376 bytes, only " + std::to_string(left) + " left!\n");

	// Uses up what the large blocks left, so that the blocks freed next are the sole room for the
	// requests that follow.
	while (quelt_malloc(24) != nullptr)
		;
	ASSERT_GE(blocks.size(), 4u);

	// Two separate free chunks, each then cut to 6368 usable bytes.
	quelt_free(blocks[1]);
	quelt_free(blocks[3]);
	// Both free chunks have the same size, so the lower address is taken first. Each 16384-byte
	// chunk gives up 10008 bytes, and the 6376-byte rest holds 6368.
	EXPECT_EQ(quelt_malloc(10000), blocks[1]);
	EXPECT_EQ(quelt_malloc(10000), blocks[3]);
	ASSERT_GE(statistics().available, 8000u);

	host_platform_clear_output();
	// The two rests add up to 12736 bytes, yet neither can hold 8000. The message therefore names
	// missing chunks instead of the bytes left.
	EXPECT_EQ(quelt_malloc(8000), nullptr);
	EXPECT_EQ(log_text(), "malloc(): Out of memory allocating a block of "
		"8000 bytes, no free chunks!\n");
}


TEST_F(HeapTest, ReleaseEndsTheHeap)
{
	void* block = quelt_malloc(100);
	ASSERT_NE(block, nullptr);
	heap_release(&fArgs);

	EXPECT_EQ(quelt_malloc(100), nullptr);
	// Objects torn down after the release must not touch the old block.
	quelt_free(block);
	EXPECT_EQ(statistics().max_heap_size, 0u);
}


using HeapDeathTest = HeapTest;


TEST_F(HeapDeathTest, DoubleFreeHalts)
{
	void* block = AllocateIsolated(64);
	quelt_free(block);
	// EXPECT_DEATH runs the statement in a child process, so the halt does not end the test and
	// the parent's heap stays as it was. The 64 is the usable size of the chunk found in the free
	// list.
	EXPECT_DEATH(quelt_free(block),
		"invalid chunk in free list \\(0x[0-9a-f]+ \\(64\\)\\), or double "
		"free");
}


TEST_F(HeapDeathTest, DoubleFreeOfAMergedBlockHalts)
{
	void* lower = quelt_malloc(64);
	void* upper = quelt_malloc(64);
	fGuards.push_back(quelt_malloc(24));
	quelt_free(lower);
	// Joins the lower chunk: no free chunk starts at `upper` any more.
	quelt_free(upper);
	// The message reports the joined chunk: 72 + 72 bytes less one header is 136.
	EXPECT_DEATH(quelt_free(upper),
		"invalid chunk in free list \\(0x[0-9a-f]+ \\(136\\)\\), or double "
		"free");
}


TEST_F(HeapDeathTest, FreeingAnUnknownPointerHalts)
{
	static uint64_t outside[4];
	// An address outside the heap block is looked up among the large allocations, which do not
	// contain it.
	EXPECT_DEATH(quelt_free(&outside[2]),
		"free_large\\(0x[0-9a-f]+\\): unknown allocation!");
}


TEST_F(HeapDeathTest, ReallocOfAnUnknownPointerHalts)
{
	static uint64_t outside[4];
	EXPECT_DEATH(quelt_realloc(&outside[2], 10),
		"realloc\\(0x[0-9a-f]+, 10\\): unknown allocation!");
}


TEST_F(HeapDeathTest, ClobberedChunkHalts)
{
	// The size replaces the chunk's header word, and the message shows it less the 8-byte header,
	// in hexadecimal: 76 gives 68, or 0x44. That last size is big enough for a chunk but no
	// multiple of 8.
	struct { uint64_t size; const char* usable; } cases[] = {
		{((uint64_t)1 << 40) + 8, "0x10000000000"},
		// Too small to be linked in as a free chunk.
		{24, "0x10"},
		{8, "0"},
		{76, "0x44"},
	};
	for (const auto& c : cases) {
		uint64_t* block = (uint64_t*)AllocateIsolated(64);
		uint64_t saved = block[-1];
		block[-1] = c.size;
		EXPECT_DEATH(quelt_free(block), std::string("freed chunk 0x[0-9a-f]+ "
			"clobbered \\(") + c.usable + "\\)!") << c.size;
		// The halt happened in a child process, so the parent still has the bad header and must
		// restore it before the next allocation.
		block[-1] = saved;
	}

	// Pointers that cannot start a chunk's data.
	uint8_t* block = (uint8_t*)AllocateIsolated(64);
	EXPECT_DEATH(quelt_free(block + 4), "freed chunk 0x[0-9a-f]+ clobbered");
	// At the base address there is no room inside the heap for a header in front of the data.
	EXPECT_DEATH(quelt_free((void*)statistics().base),
		"freed chunk 0x[0-9a-f]+ clobbered");
}


TEST_F(HeapDeathTest, ChunkReachingPastTheBlockHalts)
{
	// Fill the heap, so that the last block ends the block and nearly all
	// of it is in use.
	while (quelt_malloc(16376) != nullptr)
		;
	uint64_t* last = nullptr;
	while (uint64_t* block = (uint64_t*)quelt_malloc(24))
		last = block;
	ASSERT_NE(last, nullptr);
	heap_statistics stats = statistics();
	// Confirms that the last successful allocation ends exactly at the end of the heap.
	ASSERT_EQ((addr_t)last - 8 + last[-1], stats.end);

	// The new size is still a multiple of 8 and above the minimum, so what is wrong with it is
	// that the chunk now ends 64 bytes past the heap.
	last[-1] += 64;
	EXPECT_DEATH(quelt_free(last), "freed chunk 0x[0-9a-f]+ clobbered");
}
