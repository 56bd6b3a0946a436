// The entry sizes of the GPT dump, written like printf's "%g", and the dump
// line that shows them.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

#include <partitioning_systems/gpt_size_text.h>

#include "gpt/gpt_image.h"
#include "gpt/loader_log.h"
#include "gpt/scan_fixture.h"

#include <partitioning_systems/gpt.h>


namespace {

std::string
size_text(uint64_t blocks, uint32_t blockSize)
{
	char text[kGPTSizeTextLength];
	gpt_size_text(blocks, blockSize, text, sizeof(text));
	return text;
}


// What the host's printf makes of the same value; exact as long as the
// product stays below 2^53.
std::string
host_text(uint64_t blocks, uint32_t blockSize)
{
	char text[64];
	snprintf(text, sizeof(text), "%g",
		(double)blocks * blockSize / 1024 / 1024);
	return text;
}

}	// namespace


TEST(GptSizeTextTest, MatchesPrintfG)
{
	const uint64_t kBlocks[] = {
		0, 1, 2, 3, 7, 10, 100, 1023, 1024, 2047, 2048, 2049, 4095, 16383,
		16384, 123456, 999999, 1000000, 2047999, 2048000, 2048001,
		// Around the switch to the exponent form (1e+06 MiB) and the
		// rounding that carries into it.
		2047998976, 2047999999, 2048000000, 2048000001, 2147483647,
		2147483648, 4294967295, 68719476735, 68719476736,
		// Ties and near-ties in the sixth digit.
		2048 * 100000 + 1024, 2048 * 100001 + 1024, 2048 * 123456 + 1024,
		(1ull << 52) - 1, 1ull << 52,
	};
	for (uint32_t blockSize : {512u, 1024u, 4096u, 8192u}) {
		for (uint64_t blocks : kBlocks) {
			EXPECT_EQ(size_text(blocks, blockSize), host_text(blocks, blockSize))
				<< blocks << " blocks of " << blockSize;
		}
	}
	// A pseudo-random spread over every magnitude.
	uint64_t state = 12345;
	for (int i = 0; i < 20000; i++) {
		state = state * 6364136223846793005ull + 1442695040888963407ull;
		uint64_t blocks = (state >> 11) >> (state % 53);
		EXPECT_EQ(size_text(blocks, 512), host_text(blocks, 512)) << blocks;
	}
}


TEST(GptSizeTextTest, LargestValuesAndSmallBuffers)
{
	// Far beyond what a double holds exactly: still six digits.
	EXPECT_EQ(size_text(~0ull, 512), "9.0072e+15");
	EXPECT_EQ(size_text(~0ull, 8192), "1.44115e+17");
	// A block size that is no power of two still multiplies.
	EXPECT_EQ(size_text(2048, 1000), host_text(2048, 1000));
	EXPECT_EQ(size_text(123456789, 520), host_text(123456789, 520));

	char text[4] = "xyz";
	gpt_size_text(16383, 512, text, sizeof(text));
	EXPECT_STREQ(text, "7.9");
	gpt_size_text(16383, 512, text, 1);
	EXPECT_STREQ(text, "");
}


class GptDumpTest : public test::ScanFixture {
};


TEST_F(GptDumpTest, EntrySizeLinesAreInMiBLikePrintfG)
{
	test::GptImage image(65536);
	// 8 MiB and 1 MiB entries; the dump counts from the first to the last
	// block.
	image.SetEntry(0, {test::kLinuxDataGUID, 2048, 18431, u"eight"});
	image.SetEntry(1, {test::kLinuxDataGUID, 18432, 20479, u"one"});
	image.SetEntry(2, {test::kLinuxDataGUID, 20480, 20480, u"block"});
	image.Write();
	boot::Partition* device = AddDevice(image.data);

	test::clear_loader_log();
	void* cookie = nullptr;
	ASSERT_GE(efi_gpt_identify_partition(Open(device), device, &cookie), 0.0f);
	efi_gpt_free_identify_partition_cookie(device, cookie);
	std::string log = test::loader_log();
	size_t first = log.find("      size: 7.99951 MB\n");
	size_t second = log.find("      size: 0.999512 MB\n");
	size_t third = log.find("      size: 0 MB\n");
	EXPECT_NE(first, std::string::npos) << log;
	EXPECT_NE(second, std::string::npos) << log;
	EXPECT_NE(third, std::string::npos) << log;
	EXPECT_LT(first, second);
	EXPECT_LT(second, third);
}
