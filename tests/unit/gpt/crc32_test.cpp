// The GPT CRC-32 against the published check value and against zlib.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include <zlib.h>

#include <partitioning_systems/gpt_crc32.h>


TEST(GptCrc32, CheckValue)
{
	const char* text = "123456789";
	EXPECT_EQ(crc32((const uint8*)text, 9), 0xCBF43926u);
}


TEST(GptCrc32, EmptyBufferIsZero)
{
	// The byte is non-zero, so reading it in spite of length 0 would give a non-zero CRC.
	uint8 byte = 0xFF;
	EXPECT_EQ(crc32(&byte, 0), 0u);
}


TEST(GptCrc32, AgreesWithZlibOnRandomBuffers)
{
	std::mt19937 random(7);
	// 16384 bytes is a full array of 128 entries of 128 bytes; 16385 adds an odd tail.
	for (size_t length : {1, 2, 91, 92, 128, 4096, 16384, 16385}) {
		std::vector<uint8> data(length);
		for (auto& byte : data)
			byte = random();
		EXPECT_EQ(crc32(data.data(), length),
			(uint32)::crc32(0, data.data(), length)) << "length " << length;
	}
}
