// The decompressing streams of both algorithms, as input streams (read
// from a compressed stream) and as output streams (written to a plain
// one), in small and large steps.
#include <zlib.h>
#include <zstd.h>

#include "qpkg_reading.h"

#include "compression/YZlibCompressionAlgorithm.h"
#include "compression/YZlibDecompressionParameters.h"
#include "compression/YZstdCompressionAlgorithm.h"
#include "io/YMallocIO.h"

namespace {

using namespace test;

std::string
sample_text()
{
	// 20000 lines of 13 fixed characters plus the digits of the number make 348890 bytes, so even
	// the largest read step in these tests needs more than one read.
	std::string text;
	for (int i = 0; i < 20000; i++)
		text += "stream line " + std::to_string(i) + "\n";
	return text;
}

// zlib (windowBits 15) or gzip (31) framing.
std::string
deflate_bytes(const std::string& data, int windowBits)
{
	z_stream stream = {};
	deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
	// deflateBound() takes the initialized stream because the bound depends on its settings. With
	// that much room a single deflate() call with Z_FINISH completes the stream.
	std::string out(deflateBound(&stream, data.size()) + 64, '\0');
	stream.next_in = (Bytef*)data.data();
	stream.avail_in = data.size();
	stream.next_out = (Bytef*)&out[0];
	stream.avail_out = out.size();
	deflate(&stream, Z_FINISH);
	// total_out has to be read before deflateEnd() ends the stream.
	out.resize(stream.total_out);
	deflateEnd(&stream);
	return out;
}

std::string
zstd_bytes(const std::string& data)
{
	std::string out(ZSTD_compressBound(data.size()), '\0');
	// The arguments are evaluated before resize() runs, so ZSTD_compress() sees the full capacity
	// and the string is then cut to the size it returns.
	out.resize(ZSTD_compress(&out[0], out.size(), data.data(), data.size(),
		3));
	return out;
}

// Both helpers return the first error of the stream and keep the output produced up to then. Each
// also checks that the stream refuses the opposite direction.
class DecompressingStreamTest : public PackageTest {
protected:
	// Reads everything through an input stream, `step` bytes at a time.
	status_t ReadAll(YCompressionAlgorithm& algorithm,
		const std::string& compressed, size_t step, std::string& result,
		const YDecompressionParameters* parameters = nullptr)
	{
		YMemoryIO source((const void*)compressed.data(), compressed.size());
		YDataIO* stream;
		status_t status = algorithm.CreateDecompressingInputStream(&source,
			parameters, stream);
		if (status != STATUS_OK)
			return status;
		std::string buffer(step, '\0');
		while (true) {
			// A read may return fewer bytes than asked for. Negative values are errors and 0 is
			// the end, so only bytesRead bytes of the buffer count.
			ssize_t bytesRead = stream->Read(&buffer[0], step);
			if (bytesRead < 0) {
				status = (status_t)bytesRead;
				break;
			}
			if (bytesRead == 0)
				break;
			// Appends to what the caller passed in, so a result string has to be cleared before it
			// is used again.
			result.append(buffer.data(), bytesRead);
		}
		EXPECT_EQ(stream->Write("x", 1), STATUS_NOT_ALLOWED);
		// The algorithm hands the stream over to the caller, who deletes it; source is a local and
		// has to outlive it.
		delete stream;
		return status;
	}

	// Writes the compressed bytes to an output stream in `step` pieces.
	status_t WriteAll(YCompressionAlgorithm& algorithm,
		const std::string& compressed, size_t step, std::string& result)
	{
		YMallocIO target;
		YDataIO* stream;
		status_t status = algorithm.CreateDecompressingOutputStream(&target,
			nullptr, stream);
		if (status != STATUS_OK)
			return status;
		for (size_t offset = 0; offset < compressed.size(); offset += step) {
			// The last piece is shorter when step does not divide the size.
			size_t piece = std::min(step, compressed.size() - offset);
			ssize_t written = stream->Write(compressed.data() + offset, piece);
			if (written < 0) {
				status = (status_t)written;
				break;
			}
			// An output stream has to take the whole piece, however little output it yields.
			EXPECT_EQ((size_t)written, piece);
		}
		char byte;
		EXPECT_EQ(stream->Read(&byte, 1), STATUS_NOT_ALLOWED);
		delete stream;
		// Read after the stream is deleted, so that output it might hold back until then would be
		// included.
		result.assign((const char*)target.Buffer(), target.BufferLength());
		return status;
	}
};

TEST_F(DecompressingStreamTest, ZlibAndGzipInput)
{
	std::string text = sample_text();
	YZlibCompressionAlgorithm zlib;
	YZlibDecompressionParameters parameters;
	// 1500 lies between the steps: reads of 1 and 777 bytes take several calls per buffer, and one
	// of 100000 needs many buffers.
	parameters.SetBufferSize(1500);
	for (int windowBits : {15, 31}) {
		for (size_t step : {1u, 777u, 100000u}) {
			SCOPED_TRACE(std::to_string(windowBits) + " "
				+ std::to_string(step));
			std::string result;
			// The same parameters serve both framings, so the stream has to tell zlib from gzip by
			// the data.
			ASSERT_EQ(ReadAll(zlib, deflate_bytes(text, windowBits), step,
				result, &parameters), STATUS_OK);
			EXPECT_EQ(result, text);
		}
	}
}

TEST_F(DecompressingStreamTest, ZstdInput)
{
	std::string text = sample_text();
	YZstdCompressionAlgorithm zstd;
	for (size_t step : {1u, 4096u, 300000u}) {
		std::string result;
		ASSERT_EQ(ReadAll(zstd, zstd_bytes(text), step, result), STATUS_OK);
		EXPECT_EQ(result, text);
	}
}

TEST_F(DecompressingStreamTest, OutputStreams)
{
	std::string text = sample_text();
	YZlibCompressionAlgorithm zlib;
	YZstdCompressionAlgorithm zstd;
	// The largest step exceeds the compressed size, so everything arrives in one write; a step of
	// 1 splits even the headers.
	for (size_t step : {1u, 5000u, 1000000u}) {
		std::string fromZlib;
		EXPECT_EQ(WriteAll(zlib, deflate_bytes(text, 31), step, fromZlib),
			STATUS_OK);
		EXPECT_EQ(fromZlib, text);
		std::string fromZstd;
		EXPECT_EQ(WriteAll(zstd, zstd_bytes(text), step, fromZstd), STATUS_OK);
		EXPECT_EQ(fromZstd, text);
	}
}

TEST_F(DecompressingStreamTest, TruncatedAndCorruptStreams)
{
	std::string text = sample_text();
	YZlibCompressionAlgorithm zlib;
	YZstdCompressionAlgorithm zstd;
	std::string zlibBytes = deflate_bytes(text, 15);
	std::string zstdBytes = zstd_bytes(text);

	std::string result;
	// Input that ends before the compressed stream does must be an error, not a short but
	// successful read.
	EXPECT_EQ(ReadAll(zlib, zlibBytes.substr(0, zlibBytes.size() / 2), 4096,
		result), STATUS_BAD_DATA);
	result.clear();
	EXPECT_EQ(ReadAll(zstd, zstdBytes.substr(0, zstdBytes.size() / 2), 4096,
		result), STATUS_BAD_DATA);

	std::string broken = zlibBytes;
	// The low four bits of the first zlib byte name the method, and 8 is deflate. 0x11 has 1
	// there, so the header is refused.
	broken[0] = 0x11;
	result.clear();
	EXPECT_EQ(ReadAll(zlib, broken, 4096, result), STATUS_BAD_DATA);
	broken = zstdBytes;
	// Flips a bit in the first byte of the zstd magic number, 0x28 to 0x68. The test asks for some
	// error without fixing which one.
	broken[0] ^= 0x40;
	result.clear();
	EXPECT_NE(ReadAll(zstd, broken, 4096, result), STATUS_OK);

	YDataIO* stream = nullptr;
	// A missing source is refused when the stream is created, not at the first read.
	EXPECT_EQ(zlib.CreateDecompressingInputStream(nullptr, nullptr, stream),
		STATUS_BAD_VALUE);
	EXPECT_EQ(zlib.CreateCompressingOutputStream(nullptr, nullptr, stream),
		STATUS_OPERATION_NOT_SUPPORTED);
}

}	// namespace
