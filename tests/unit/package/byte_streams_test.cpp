// The byte-stream classes: exact transfers, memory and heap streams,
// seeking and sizes.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include <boot/memory/heap.h>
#include <boot/stage2.h>
#include <support/status.h>

#include "io/YMallocIO.h"
#include "io/YMemoryIO.h"

namespace {

class ByteStreamTest : public ::testing::Test {
protected:
	// Runs before each test body. If the heap cannot be set up, the failed ASSERT keeps the body
	// from running.
	void SetUp() override { ASSERT_EQ(heap_init(&fArgs), STATUS_OK); }
	stage2_args fArgs = {};
};

TEST_F(ByteStreamTest, ReadAtExactlyStopsAtTheEnd)
{
	const char data[] = "0123456789";
	YMemoryIO stream((const void*)data, 10);
	char buffer[8];
	size_t done = 99;
	// Four bytes are left from offset 6, so the call copies those, reports them in done and still
	// returns an error.
	EXPECT_EQ(stream.ReadAtExactly(6, buffer, 8, &done), STATUS_PARTIAL_READ);
	EXPECT_EQ(done, 4u);
	EXPECT_EQ(std::string(buffer, 4), "6789");
	// Offsets 2 to 9 are just the last eight bytes: ending exactly at the end is no partial read.
	EXPECT_EQ(stream.ReadAtExactly(2, buffer, 8, &done), STATUS_OK);
	EXPECT_EQ(done, 8u);
	EXPECT_EQ(stream.ReadAtExactly(-1, buffer, 1, &done), STATUS_BAD_VALUE);
	// done is reset on a refused call too and does not keep the 8 from before.
	EXPECT_EQ(done, 0u);
}

TEST_F(ByteStreamTest, WriteExactlyIntoASmallBuffer)
{
	char target[8];
	YMemoryIO stream((void*)target, sizeof(target));
	size_t done = 0;
	EXPECT_EQ(stream.WriteExactly("0123456789", 10, &done),
		STATUS_PARTIAL_WRITE);
	EXPECT_EQ(done, 8u);
	EXPECT_EQ(std::string(target, 8), "01234567");
	// The position moves by the bytes that were stored, although the call as a whole failed.
	EXPECT_EQ(stream.Position(), 8);
}

TEST_F(ByteStreamTest, ReadOnlyMemoryRefusesWrites)
{
	const char data[4] = {};
	// The cast to const void* selects the read-only constructor; with void* the stream would be
	// writable.
	YMemoryIO stream((const void*)data, sizeof(data));
	EXPECT_EQ(stream.WriteAt(0, "x", 1), STATUS_NOT_ALLOWED);
	EXPECT_EQ(stream.SetSize(2), STATUS_NOT_ALLOWED);
}

TEST_F(ByteStreamTest, MemorySeekAndSize)
{
	char data[100] = {};
	YMemoryIO stream((void*)data, sizeof(data));
	// The second argument is the origin: 0 is the start, 1 the current position, 2 the end.
	EXPECT_EQ(stream.Seek(10, 0), 10);
	EXPECT_EQ(stream.Seek(5, 1), 15);
	EXPECT_EQ(stream.Seek(-1, 2), 99);
	// An unknown origin leaves the position alone and returns it.
	EXPECT_EQ(stream.Seek(3, 7), 99);
	EXPECT_EQ(stream.Position(), 99);

	stream.Seek(42, 0);
	off_t size = 0;
	EXPECT_EQ(stream.GetSize(&size), STATUS_OK);
	EXPECT_EQ(size, 100);
	// Asking for the size must not move the position.
	EXPECT_EQ(stream.Position(), 42);
	EXPECT_EQ(stream.GetSize(nullptr), STATUS_BAD_VALUE);

	// The stream cannot outgrow its 100-byte buffer, but it can be shortened inside it.
	EXPECT_EQ(stream.SetSize(101), STATUS_ERROR);
	EXPECT_EQ(stream.SetSize(50), STATUS_OK);
	EXPECT_EQ(stream.GetSize(&size), STATUS_OK);
	EXPECT_EQ(size, 50);
	char byte;
	EXPECT_EQ(stream.ReadAt(50, &byte, 1), 0);
	// Writing grows the length again, up to the buffer's size.
	EXPECT_EQ(stream.WriteAt(95, "abcdefgh", 8), 5);
	EXPECT_EQ(stream.GetSize(&size), STATUS_OK);
	EXPECT_EQ(size, 100);
	EXPECT_EQ(stream.WriteAt(100, "a", 1), 0);
	EXPECT_EQ(stream.ReadAt(0, nullptr, 1), STATUS_BAD_VALUE);
}

TEST_F(ByteStreamTest, SequentialReadAdvances)
{
	const char data[] = "abcdef";
	YMemoryIO stream((const void*)data, 6);
	char buffer[4];
	EXPECT_EQ(stream.Read(buffer, 4), 4);
	EXPECT_EQ(stream.Read(buffer, 4), 2);
	EXPECT_EQ(std::string(buffer, 2), "ef");
	EXPECT_EQ(stream.Read(buffer, 4), 0);
	size_t done;
	stream.Seek(0, 0);
	EXPECT_EQ(stream.ReadExactly(buffer, 4, &done), STATUS_OK);
	EXPECT_EQ(stream.ReadExactly(buffer, 4, &done), STATUS_PARTIAL_READ);
	EXPECT_EQ(done, 2u);
}

TEST_F(ByteStreamTest, MallocStreamGrowsAndZeroFills)
{
	YMallocIO stream;
	// Writing past the end of an empty stream extends it to 300 + 3 = 303 bytes, and the gap has
	// to read as zeros, not as leftover heap content.
	EXPECT_EQ(stream.WriteAt(300, "xyz", 3), 3);
	EXPECT_EQ(stream.BufferLength(), 303u);
	const char* bytes = (const char*)stream.Buffer();
	for (int i = 0; i < 300; i++)
		ASSERT_EQ(bytes[i], 0) << i;
	EXPECT_EQ(std::string(bytes + 300, 3), "xyz");

	char buffer[8];
	EXPECT_EQ(stream.ReadAt(301, buffer, 8), 2);
	EXPECT_EQ(stream.ReadAt(303, buffer, 8), 0);
	EXPECT_EQ(stream.ReadAt(-1, buffer, 8), STATUS_BAD_VALUE);
	EXPECT_EQ(stream.WriteAt(0, nullptr, 1), STATUS_BAD_VALUE);

	// WriteAt left the position at 0, so this overwrites the first two bytes and the length
	// remains 303.
	EXPECT_EQ(stream.Write("ab", 2), 2);
	EXPECT_EQ(stream.Position(), 2);
	EXPECT_EQ(stream.Seek(0, 2), 303);

	// Gives up the buffer, so the pointer in bytes must not be used from here on.
	EXPECT_EQ(stream.SetSize(0), STATUS_OK);
	EXPECT_EQ(stream.Buffer(), nullptr);
	EXPECT_EQ(stream.BufferLength(), 0u);

	// A block size of 0 must still allow the buffer to grow.
	stream.SetBlockSize(0);
	EXPECT_EQ(stream.WriteAt(0, "q", 1), 1);
	EXPECT_EQ(stream.BufferLength(), 1u);
}

}	// namespace
