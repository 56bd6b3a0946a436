// The loader's memory block functions, checked against plain byte loops over
// every alignment the word-wise paths distinguish.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <vector>
#include <quelt_names.h>

namespace {

// Each case fills a buffer from pattern(), applies the expected effect to a copy with a plain byte
// loop, calls the quelt_ function and then compares the whole buffers. Bytes before and after the
// range therefore count as much as those inside it. The compare and search tests check return
// values instead. The lengths sit on, just below and just above multiples of 8, where a word-wise
// loop hands over to its byte-wise rest.
const size_t kLengths[] = { 0, 1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64,
	65, 100, 255, 256, 4096 + 3 };

// The step 37 is odd, so 256 neighbouring bytes all differ. The term i >> 8 keeps the next 256
// from repeating them: with seed 1, byte 0 is 1 and byte 256 is 2, so data copied from 256 bytes
// off is noticed.
std::vector<uint8_t>
pattern(size_t size, uint8_t seed)
{
	std::vector<uint8_t> bytes(size);
	for (size_t i = 0; i < size; i++)
		bytes[i] = (uint8_t)(seed + i * 37 + (i >> 8));
	return bytes;
}

}	// namespace


TEST(MemoryTest, CopyCopiesExactlyTheRangeAtEveryAlignment)
{
	for (size_t length : kLengths) {
		for (size_t sourceOffset = 0; sourceOffset < 16; sourceOffset++) {
			for (size_t destOffset = 0; destOffset < 16; destOffset++) {
				// The largest offset is 15, so at least 17 bytes stay behind the range to catch
				// writes past its end. The seeds 1 and 200 keep source and destination bytes
				// different at these offsets, so a byte that was not copied shows.
				std::vector<uint8_t> source = pattern(length + 32, 1);
				std::vector<uint8_t> dest = pattern(length + 32, 200);
				std::vector<uint8_t> expected = dest;
				for (size_t i = 0; i < length; i++)
					expected[destOffset + i] = source[sourceOffset + i];

				void* result = quelt_memcpy(dest.data() + destOffset,
					source.data() + sourceOffset, length);
				ASSERT_EQ(result, dest.data() + destOffset);
				ASSERT_EQ(dest, expected) << "length " << length
					<< " source offset " << sourceOffset << " dest offset "
					<< destOffset;
			}
		}
	}
}


TEST(MemoryTest, MoveHandlesOverlapInBothDirections)
{
	for (size_t length : kLengths) {
		// A negative shift moves towards lower addresses, a positive one towards higher. Base
		// starts at 20, so the lowest target is 20 - 19 = 1, still inside the buffer.
		for (int shift = -19; shift <= 19; shift++) {
			for (size_t base = 20; base < 28; base++) {
				std::vector<uint8_t> buffer = pattern(length + 64, 3);
				std::vector<uint8_t> expected = buffer;
				std::vector<uint8_t> saved(buffer.begin() + base,
					buffer.begin() + base + length);
				for (size_t i = 0; i < length; i++)
					expected[base + shift + i] = saved[i];

				void* result = quelt_memmove(buffer.data() + base + shift,
					buffer.data() + base, length);
				ASSERT_EQ(result, buffer.data() + base + shift);
				ASSERT_EQ(buffer, expected) << "length " << length
					<< " shift " << shift << " base " << base;
			}
		}
	}
}


TEST(MemoryTest, SetFillsExactlyTheRange)
{
	// Just the low byte of the value may be stored: 0x1234 fills with 0x34 and -1 with 0xff.
	const int kValues[] = { 0, 0x5a, 0xff, 0x1234, -1 };
	for (int value : kValues) {
		for (size_t length : kLengths) {
			for (size_t offset = 0; offset < 16; offset++) {
				std::vector<uint8_t> buffer = pattern(length + 32, 9);
				std::vector<uint8_t> expected = buffer;
				for (size_t i = 0; i < length; i++)
					expected[offset + i] = (uint8_t)value;

				void* result = quelt_memset(buffer.data() + offset, value,
					length);
				ASSERT_EQ(result, buffer.data() + offset);
				ASSERT_EQ(buffer, expected) << "value " << value << " length "
					<< length << " offset " << offset;
			}
		}
	}
}


TEST(MemoryTest, CompareOrdersBytesAsUnsigned)
{
	for (size_t length : kLengths) {
		// With length 0 there is no byte to change, and length - 1 below would wrap around.
		if (length == 0)
			continue;
		std::vector<uint8_t> a = pattern(length + 8, 5);
		for (size_t offset = 0; offset < 8; offset++) {
			// The copy starts at its own allocation while the other side starts at offset, so the
			// two ranges differ in alignment.
			std::vector<uint8_t> b(a.begin() + offset,
				a.begin() + offset + length);
			ASSERT_EQ(quelt_memcmp(a.data() + offset, b.data(), length), 0);

			// One byte differs; an earlier equal prefix must not hide it,
			// and 0x80 and above sort after the low values.
			for (size_t position : { (size_t)0, length / 2, length - 1 }) {
				std::vector<uint8_t> c = b;
				// Flipping the top bit turns 5 into 0x85. As unsigned bytes 5 < 133 gives -1; a
				// signed comparison would see -123 and answer the other way round.
				c[position] = (uint8_t)(b[position] ^ 0x80);
				int expected = b[position] < c[position] ? -1 : 1;
				int result = quelt_memcmp(b.data(), c.data(), length);
				ASSERT_EQ(result < 0 ? -1 : result > 0 ? 1 : 0, expected)
					<< "length " << length << " position " << position;
				result = quelt_memcmp(c.data(), b.data(), length);
				ASSERT_EQ(result < 0 ? -1 : result > 0 ? 1 : 0, -expected);
				// The difference lies outside the compared range.
				ASSERT_EQ(quelt_memcmp(b.data(), c.data(), position), 0);
			}
		}
	}
}


TEST(MemoryTest, ChrFindsTheFirstMatchWithinTheLength)
{
	const uint8_t data[] = { 1, 2, 0xff, 4, 2, 0 };
	// The value 2 is also at index 4; the earlier one has to win.
	EXPECT_EQ(quelt_memchr(data, 2, sizeof(data)), data + 1);
	EXPECT_EQ(quelt_memchr(data, 0xff, sizeof(data)), data + 2);
	EXPECT_EQ(quelt_memchr(data, -1, sizeof(data)), data + 2);
	EXPECT_EQ(quelt_memchr(data, 0, sizeof(data)), data + 5);
	// The zero is at index 5, just outside a length of 5.
	EXPECT_EQ(quelt_memchr(data, 0, 5), nullptr);
	EXPECT_EQ(quelt_memchr(data, 1, 0), nullptr);
	EXPECT_EQ(quelt_memchr(data, 7, sizeof(data)), nullptr);
}
