// The heap reader: chunk layout, the chunk-size and offset tables (also
// beyond 4 GiB, over generated streams), raw chunks, decompression
// failures, the data readers and the compression wrappers.
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <random>

#include "qpkg_builder.h"
#include "qpkg_reading.h"

#include "common/YReferenceable.h"
#include "compression/GenericCompressionAlgorithmOwner.h"
#include "compression/YZlibCompressionAlgorithm.h"
#include "compression/YZlibDecompressionParameters.h"
#include "compression/YZstdCompressionAlgorithm.h"
#include "compression/YZstdDecompressionParameters.h"
#include "heap/PackageDataHeapReader.h"
#include "heap/YBufferDataReader.h"

namespace {

using namespace test;
using namespace test::qpkg;
using YPackageKit::YQPKG::YPrivate::PackageFileHeapReader;

// The fixed seed gives the same bytes in every run, so whether a chunk shrinks does not change
// from one run to the next.
std::string
random_bytes(size_t size, uint32_t seed)
{
	std::mt19937 generator(seed);
	std::string bytes(size, '\0');
	for (char& byte : bytes)
		byte = (char)generator();
	return bytes;
}

// Each line carries its own number, so the text compresses well and yet a read from a wrong offset
// gives different text. The last line is cut to reach the exact size.
std::string
text_bytes(size_t size)
{
	std::string bytes;
	for (size_t i = 0; bytes.size() < size; i++)
		bytes += "line " + std::to_string(i) + " of compressible text\n";
	bytes.resize(size);
	return bytes;
}

// The caller receives one reference and releases it once a reader has been built with the owner,
// since the reader holds its own. Without compression there is no owner and the result is null.
GenericCompressionAlgorithmOwner*
make_owner(Compression compression)
{
	if (compression == kZlib) {
		return GenericCompressionAlgorithmOwner::Create(
			loader_new<YZlibCompressionAlgorithm>(),
			loader_new<YZlibDecompressionParameters>());
	}
	if (compression == kZstd) {
		return GenericCompressionAlgorithmOwner::Create(
			loader_new<YZstdCompressionAlgorithm>(),
			loader_new<YZstdDecompressionParameters>());
	}
	return nullptr;
}

// A heap reader over `stored` (a compressed or plain heap) in a stream.
class HeapFixture {
public:
	HeapFixture(const std::string& stored, uint64_t uncompressedSize,
		Compression compression)
		:
		fStored(stored),
		fStream((const void*)fStored.data(), fStored.size()),
		fOwner(compression == kNone ? nullptr : make_owner(compression)),
		fReader(&fErrors, &fStream, 0, fStored.size(), uncompressedSize,
			fOwner)
	{
		// From here on the reader's reference alone keeps the owner alive.
		if (fOwner != nullptr)
			fOwner->ReleaseReference();
	}

	PackageFileHeapReader& Reader() { return fReader; }
	RecordingErrorOutput& Errors() { return fErrors; }

	// The string has the requested size even when the read fails, so its contents mean something
	// only if the status is STATUS_OK.
	std::string Read(off_t offset, size_t size, status_t* _status)
	{
		std::string bytes(size, '\0');
		*_status = fReader.ReadData(offset, &bytes[0], size);
		return bytes;
	}

private:
	// Members are initialised in the order of their declaration. The stream points into this copy
	// of the data, and the reader takes the addresses of the stream and the error output and the
	// value of fOwner, so fReader has to stay last.
	std::string fStored;
	YMemoryIO fStream;
	RecordingErrorOutput fErrors;
	GenericCompressionAlgorithmOwner* fOwner;
	PackageFileHeapReader fReader;
};

class HeapReaderTest : public PackageTest {};

// A chunk holds 65536 bytes before compression. Sizes up to 65536 make one chunk, 65537 makes two
// with a single byte in the last, 131072 makes two full ones, and 200001 = 3 * 65536 + 3393 makes
// four.
TEST_F(HeapReaderTest, ChunkBoundaries)
{
	// Ending exactly on a chunk, a last chunk of one byte, several chunks.
	const size_t kSizes[] = {1, 8, 65535, 65536, 65537, 131072, 200001};
	for (Compression compression : {kNone, kZlib, kZstd}) {
		for (size_t size : kSizes) {
			SCOPED_TRACE(std::to_string(compression) + " "
				+ std::to_string(size));
			std::string heap = text_bytes(size);
			HeapFixture fixture(compress_heap(heap, compression), size,
				compression);
			ASSERT_EQ(fixture.Reader().Init(), STATUS_OK)
				<< fixture.Errors().All();
			status_t status;
			EXPECT_EQ(fixture.Read(0, size, &status), heap);
			EXPECT_EQ(status, STATUS_OK);
			if (size > 2) {
				// For a size of 65537 these two bytes lie in different chunks, one at the end of
				// chunk 0 and one in chunk 1.
				EXPECT_EQ(fixture.Read(size - 2, 2, &status),
					heap.substr(size - 2));
				EXPECT_EQ(status, STATUS_OK);
			}
			// A read that starts at the end is refused outright and not answered with a short
			// count.
			fixture.Read(size, 1, &status);
			EXPECT_EQ(status, STATUS_BAD_VALUE);
		}
	}
}

TEST_F(HeapReaderTest, ReadAcrossTwoChunks)
{
	std::string heap = text_bytes(3 * 65536);
	HeapFixture fixture(compress_heap(heap, kZstd), heap.size(), kZstd);
	ASSERT_EQ(fixture.Reader().Init(), STATUS_OK);
	status_t status;
	// The range ends at 67000: 536 bytes come from chunk 0 and the other 1464 from chunk 1.
	EXPECT_EQ(fixture.Read(65000, 2000, &status), heap.substr(65000, 2000));
	EXPECT_EQ(status, STATUS_OK);
}

TEST_F(HeapReaderTest, IncompressibleChunksAreStoredRaw)
{
	// Random bytes do not shrink: stored as they are, and read without
	// the decompressor (which would refuse them).
	std::string heap = random_bytes(65536, 1) + text_bytes(65536)
		+ random_bytes(1000, 2);
	for (Compression compression : {kZlib, kZstd}) {
		std::string stored = compress_heap(heap, compression);
		// Makes sure that the first chunk really was stored raw; otherwise the read below would
		// not exercise the raw path. The short random chunk at the end covers the same path for a
		// chunk that is not full.
		ASSERT_EQ(stored.substr(0, 65536), heap.substr(0, 65536));
		HeapFixture fixture(stored, heap.size(), compression);
		ASSERT_EQ(fixture.Reader().Init(), STATUS_OK);
		status_t status;
		EXPECT_EQ(fixture.Read(0, heap.size(), &status), heap);
		EXPECT_EQ(status, STATUS_OK);
	}
}

TEST_F(HeapReaderTest, EmptyHeap)
{
	HeapFixture fixture("", 0, kZlib);
	EXPECT_EQ(fixture.Reader().Init(), STATUS_OK);
	status_t status;
	// Nothing may be read at the end of a heap, which for an empty one is offset 0, but a request
	// for one byte there is out of range.
	fixture.Read(0, 0, &status);
	EXPECT_EQ(status, STATUS_OK);
	fixture.Read(0, 1, &status);
	EXPECT_EQ(status, STATUS_BAD_VALUE);

	HeapFixture notEmpty("x", 0, kZlib);
	EXPECT_EQ(notEmpty.Reader().Init(), STATUS_BAD_DATA);
	EXPECT_EQ(notEmpty.Errors().All(),
		"Invalid total compressed heap size (!= 0, empty heap)\n");
}

TEST_F(HeapReaderTest, OneChunkHasNoTable)
{
	std::string heap = text_bytes(5000);
	std::string stored = compress_heap(heap, kZlib);
	HeapFixture fixture(stored, heap.size(), kZlib);
	ASSERT_EQ(fixture.Reader().Init(), STATUS_OK);
	// All stored bytes are chunk data. With more than one chunk, the table at the end would be
	// left out of this size.
	EXPECT_EQ(fixture.Reader().CompressedHeapSize(), (off_t)stored.size());
}

TEST_F(HeapReaderTest, ChunkSizeTablePlacesChunks)
{
	// Entries 0x00ff and 0x1000: chunk 1 at 256, chunk 2 at 4353.
	std::string stored(4353 + 50, 'x');
	// An entry holds the chunk's size minus one, big-endian: 0x00ff means 256 bytes and 0x1000
	// means 4097, so chunk 2 starts at 256 + 4097 = 4353. The last chunk has no entry; its 50
	// bytes are what remains before the table.
	stored += big_endian(0x00ff, 2) + big_endian(0x1000, 2);
	HeapFixture fixture(stored, 2 * 65536 + 100, kZlib);
	// The chunks are only filler and could not be decompressed. Init reads the table and not the
	// chunks, so it succeeds.
	ASSERT_EQ(fixture.Reader().Init(), STATUS_OK) << fixture.Errors().All();
	EXPECT_EQ(fixture.Reader().ChunkOffset(0), 0u);
	EXPECT_EQ(fixture.Reader().ChunkOffset(1), 256u);
	EXPECT_EQ(fixture.Reader().ChunkOffset(2), 4353u);
	EXPECT_EQ(fixture.Reader().CompressedHeapSize(), 4353 + 50);

	// A clone keeps the table.
	PackageFileHeapReader* clone = fixture.Reader().Clone();
	ASSERT_NE(clone, nullptr);
	EXPECT_EQ(clone->ChunkOffset(2), 4353u);
	EXPECT_EQ(clone->CompressedHeapSize(), 4353 + 50);
	// The clone belongs to the caller.
	delete clone;
}

struct LayoutCase {
	const char* name;
	std::string stored;
	uint64_t uncompressedSize;
	std::string message;
};

// The table is taken off the stored size first, then the last chunk must start before the end of
// the data and be no larger than what it holds. An entry of 99 puts it at 100, which leaves 0 of
// 100 bytes, or 20 of 120 where 10 are the most. An entry of 0x200 means 513 bytes, and one more
// for the next chunk gives 514, past 300. Two entries of 0 give 2, the end of the data.
TEST_F(HeapReaderTest, RefusesInconsistentLayouts)
{
	const LayoutCase kCases[] = {
		// Three chunks need a four-byte table: it does not fit four bytes.
		{"table fills the heap", std::string(4, '\0'), 2 * 65536 + 1,
			"Invalid total compressed heap size (4, uncompressed 131073)\n"},
		// Last chunk of 0 bytes.
		{"empty last chunk", std::string(100, 'x') + big_endian(99, 2),
			65536 + 10, "Invalid total compressed heap size (100, "
				"uncompressed: 65546, last chunk offset: 100)\n"},
		// Last chunk larger than what it holds.
		{"last chunk too large", std::string(120, 'x') + big_endian(99, 2),
			65536 + 10, "Invalid total compressed heap size (120, "
				"uncompressed: 65546, last chunk offset: 100)\n"},
		// Chunk 1 would start beyond the heap, so the last one does too.
		{"offsets past the heap", std::string(300, 'x') + big_endian(0x200, 2)
			+ big_endian(0, 2), 2 * 65536 + 10, "Invalid total compressed "
				"heap size (300, uncompressed: 131082, last chunk offset: "
				"514)\n"},
		// Three chunks of at least one byte each do not fit in two.
		{"chunks do not fit before the table", std::string(2, 'x')
			+ big_endian(0, 2) + big_endian(0, 2), 2 * 65536 + 10,
			"Invalid total compressed heap size (2, uncompressed: 131082, "
				"last chunk offset: 2)\n"},
	};
	for (const LayoutCase& testCase : kCases) {
		SCOPED_TRACE(testCase.name);
		HeapFixture fixture(testCase.stored, testCase.uncompressedSize,
			kZlib);
		EXPECT_EQ(fixture.Reader().Init(), STATUS_BAD_DATA);
		EXPECT_EQ(fixture.Errors().All(), testCase.message);
	}

	// A heap without compression has no table to check, so the two sizes simply have to be equal.
	HeapFixture mismatch(std::string(10, 'x'), 11, kNone);
	EXPECT_EQ(mismatch.Reader().Init(), STATUS_BAD_DATA);
	EXPECT_EQ(mismatch.Errors().All(), "Compressed and uncompressed heap "
		"sizes (10 vs. 11) don't match for uncompressed heap.\n");
}

// Compresses data of any size as one chunk, so that the tests can build chunks which do not hold
// 65536 bytes.
std::string
zlib_chunk(const std::string& data)
{
	std::string compressed(compressBound(data.size()), '\0');
	// On input the capacity of the buffer, on return the compressed size. compressBound gives
	// enough room for the worst case.
	uLongf length = compressed.size();
	compress2((Bytef*)&compressed[0], &length, (const Bytef*)data.data(),
		data.size(), 9);
	compressed.resize(length);
	return compressed;
}

TEST_F(HeapReaderTest, ChunkOfTheWrongSizeIsAnError)
{
	// Chunk 0 holds 1000 bytes instead of 65536; chunk 1 holds its 10.
	std::string shortChunk = zlib_chunk(text_bytes(1000));
	std::string last = text_bytes(10);
	// The last chunk is stored in as many bytes as it holds, 10, which marks it as raw. Only the
	// chunk before it needs a table entry.
	std::string stored = shortChunk + last
		+ big_endian(shortChunk.size() - 1, 2);
	HeapFixture fixture(stored, 65536 + 10, kZlib);
	// The table is consistent, so the wrong size cannot show before the chunk is decompressed.
	ASSERT_EQ(fixture.Reader().Init(), STATUS_OK) << fixture.Errors().All();
	status_t status;
	// Ten bytes would be there, but a chunk is decompressed and checked as a whole before any part
	// of it is handed out.
	fixture.Read(0, 10, &status);
	EXPECT_EQ(status, STATUS_ERROR);
	EXPECT_EQ(fixture.Errors().All(),
		"Failed to decompress chunk data: size mismatch\n");
	// The raw last chunk still reads.
	EXPECT_EQ(fixture.Read(65536, 10, &status), last);
	EXPECT_EQ(status, STATUS_OK);

	// A chunk that decompresses to more than 65536 bytes.
	std::string longChunk = zlib_chunk(text_bytes(70000));
	// The first fixture holds its own copy, so the string can be used again.
	stored = longChunk + last + big_endian(longChunk.size() - 1, 2);
	HeapFixture tooLong(stored, 65536 + 10, kZlib);
	ASSERT_EQ(tooLong.Reader().Init(), STATUS_OK);
	tooLong.Read(0, 10, &status);
	// The output has room for one chunk of 65536 bytes, so the decompressor runs out of space
	// before a size can be compared.
	EXPECT_EQ(status, STATUS_BUFFER_OVERFLOW);
	ASSERT_EQ(tooLong.Errors().messages.size(), 1u);
	EXPECT_EQ(tooLong.Errors().messages[0].find(
		"Failed to decompress chunk data: "), 0u);
}

TEST_F(HeapReaderTest, CorruptChunkIsBadData)
{
	std::string heap = text_bytes(65536 + 500);
	for (Compression compression : {kZlib, kZstd}) {
		std::string stored = compress_heap(heap, compression);
		// The stream's header: zstd frames carry no checksum here, so
		// broken content bytes could go unseen, a broken header cannot.
		stored[0] ^= 0x55;
		HeapFixture fixture(stored, heap.size(), compression);
		// The table is at the end and still intact, so Init notices nothing.
		ASSERT_EQ(fixture.Reader().Init(), STATUS_OK);
		status_t status;
		fixture.Read(0, heap.size(), &status);
		// Any failure will do, since what the broken byte leads to depends on the algorithm.
		EXPECT_NE(status, STATUS_OK);
		EXPECT_FALSE(fixture.Errors().messages.empty());
	}
}

TEST_F(HeapReaderTest, FileReadFailureIsReported)
{
	std::string heap = text_bytes(100);
	std::string stored = compress_heap(heap, kZstd);
	// The stream is shorter than the heap it claims.
	YMemoryIO stream((const void*)stored.data(), 10);
	RecordingErrorOutput errors;
	GenericCompressionAlgorithmOwner* owner = make_owner(kZstd);
	PackageFileHeapReader reader(&errors, &stream, 0, stored.size(),
		heap.size(), owner);
	owner->ReleaseReference();
	// A single chunk has no table, so Init has nothing to read from the shortened stream.
	ASSERT_EQ(reader.Init(), STATUS_OK);
	char buffer[10];
	// The stream does hold 10 bytes, but the whole compressed chunk is needed to decompress any of
	// it.
	EXPECT_EQ(reader.ReadData(0, buffer, 10), STATUS_PARTIAL_READ);
	ASSERT_EQ(errors.messages.size(), 1u);
	EXPECT_EQ(errors.messages[0].find("ReadFileData(0, "), 0u);
}


// A heap of generated bytes, too large to hold: byte i is a function of i,
// a chunk-size table of `tableEntry` values follows the chunk data.
class GeneratedHeapStream : public YPositionIO {
public:
	GeneratedHeapStream(uint64_t dataSize, uint64_t tableEntries,
		uint16_t tableEntry)
		:
		fDataSize(dataSize),
		fTableEntries(tableEntries),
		fTableEntry(tableEntry)
	{
	}

	// The second term alone repeats every 256 bytes, so a byte from the same place in another
	// chunk would look right. Adding the chunk number times 31 makes neighbouring chunks differ.
	static uint8_t ByteAt(uint64_t position)
		{ return (uint8_t)((position >> 16) * 31 + position * 7); }

	ssize_t ReadAt(off_t position, void* buffer, size_t size) override
	{
		uint8_t* bytes = (uint8_t*)buffer;
		uint64_t end = Size();
		size_t done = 0;
		// Stops at the end of the table, so a read across it returns a short count and one beyond
		// it returns 0.
		for (uint64_t at = position; done < size && at < end; at++, done++) {
			if (at < fDataSize)
				bytes[done] = ByteAt(at);
			else {
				// Counted from the start of the table, even bytes are the high half of an entry
				// and odd ones the low half, which makes the entries big-endian.
				bytes[done] = (at - fDataSize) % 2 == 0
					? (uint8_t)(fTableEntry >> 8) : (uint8_t)fTableEntry;
			}
		}
		return done;
	}

	ssize_t WriteAt(off_t, const void*, size_t) override
		{ return STATUS_NOT_ALLOWED; }
	// The stream keeps no position; its data can be had only through ReadAt.
	off_t Seek(off_t position, uint32) override { return position; }
	off_t Position() const override { return 0; }

	uint64_t Size() const { return fDataSize + 2 * fTableEntries; }

private:
	uint64_t fDataSize;
	uint64_t fTableEntries;
	uint16_t fTableEntry;
};

TEST_F(HeapReaderTest, UncompressedHeapBeyondFourGiB)
{
	// 4 GiB and one byte: 65536 full chunks and a last one of a single byte.
	const uint64_t kSize = 0x100000001ull;
	GeneratedHeapStream stream(kSize, 0, 0);
	RecordingErrorOutput errors;
	PackageFileHeapReader reader(&errors, &stream, 0, kSize, kSize, nullptr);
	ASSERT_EQ(reader.Init(), STATUS_OK);
	EXPECT_EQ(reader.ChunkCount(), 65537u);
	EXPECT_EQ(reader.ChunkOffset(65535), 0xffff0000ull);
	// The first chunk offset that needs more than 32 bits; cut to 32 bits it would be 0.
	EXPECT_EQ(reader.ChunkOffset(65536), 0x100000000ull);

	uint8_t bytes[4];
	// Three of these bytes end chunk 65535 and the fourth is chunk 65536, so the read itself
	// crosses the 4 GiB line.
	ASSERT_EQ(reader.ReadData(kSize - 4, bytes, 4), STATUS_OK);
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(bytes[i], GeneratedHeapStream::ByteAt(kSize - 4 + i));
	PackageFileHeapReader* clone = reader.Clone();
	ASSERT_NE(clone, nullptr);
	EXPECT_EQ(clone->ChunkOffset(65536), 0x100000000ull);
	delete clone;
}

TEST_F(HeapReaderTest, CompressedOffsetsBeyondFourGiBUseTheWideForm)
{
	// 65536 raw chunks of 64 KiB and a last one of 1 byte: chunk 65536
	// starts at 4 GiB, past what 32 bits hold.
	const uint64_t kChunks = 65537;
	const uint64_t kUncompressed = (kChunks - 1) * 65536 + 1;
	// An entry of 0xffff means 65536 bytes, a full chunk stored raw, so the generated bytes never
	// have to be valid zstd data. There is one entry fewer than there are chunks.
	GeneratedHeapStream stream(kUncompressed, kChunks - 1, 0xffff);
	RecordingErrorOutput errors;
	GenericCompressionAlgorithmOwner* owner = make_owner(kZstd);
	// The stored size includes the table of 2 * 65536 bytes behind the chunk data.
	PackageFileHeapReader reader(&errors, &stream, 0, stream.Size(),
		kUncompressed, owner);
	owner->ReleaseReference();
	ASSERT_EQ(reader.Init(), STATUS_OK) << errors.All();
	EXPECT_EQ(reader.ChunkOffset(65535), 0xffff0000ull);
	EXPECT_EQ(reader.ChunkOffset(65536), 0x100000000ull);

	uint8_t bytes[3];
	ASSERT_EQ(reader.ReadData(kUncompressed - 3, bytes, 3), STATUS_OK);
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(bytes[i], GeneratedHeapStream::ByteAt(kUncompressed - 3 + i));
}

TEST_F(HeapReaderTest, DataReadersCheckTheirRange)
{
	std::string heap = text_bytes(1000);
	HeapFixture fixture(heap, heap.size(), kNone);
	ASSERT_EQ(fixture.Reader().Init(), STATUS_OK);

	// A window of 50 bytes from heap offset 100; offsets passed to this reader count from the
	// start of the window.
	YPackageKit::YQPKG::YPrivate::PackageDataHeapReader reader(
		&fixture.Reader(), 100, 50);
	char buffer[60];
	EXPECT_EQ(reader.ReadData(0, buffer, 50), STATUS_OK);
	EXPECT_EQ(std::string(buffer, 50), heap.substr(100, 50));
	EXPECT_EQ(reader.ReadData(10, buffer, 40), STATUS_OK);
	EXPECT_EQ(std::string(buffer, 40), heap.substr(110, 40));
	// 10 + 41 is one byte past the window. The heap does have that byte, so it is the window that
	// refuses it.
	EXPECT_EQ(reader.ReadData(10, buffer, 41), STATUS_BAD_VALUE);
	EXPECT_EQ(reader.ReadData(-1, buffer, 1), STATUS_BAD_VALUE);
	// A read of nothing succeeds even from an offset past the end.
	EXPECT_EQ(reader.ReadData(51, buffer, 0), STATUS_OK);

	YBufferDataReader bufferReader("abcdef", 6);
	EXPECT_EQ(bufferReader.ReadData(4, buffer, 2), STATUS_OK);
	EXPECT_EQ(std::string(buffer, 2), "ef");
	// Running past the end gives STATUS_ERROR here and not the STATUS_BAD_VALUE of the heap
	// window; a negative offset gives the same status in both.
	EXPECT_EQ(bufferReader.ReadData(5, buffer, 2), STATUS_ERROR);
	EXPECT_EQ(bufferReader.ReadData(-1, buffer, 1), STATUS_BAD_VALUE);
	EXPECT_EQ(bufferReader.ReadData(9, buffer, 0), STATUS_OK);
}

TEST_F(HeapReaderTest, PackageDataForms)
{
	YPackageData data;
	EXPECT_TRUE(data.IsEncodedInline());
	EXPECT_EQ(data.Size(), 0u);
	// The integer type of the first argument picks the form: 64 bits for a size and an offset in
	// the heap, 8 bits for inline data. The size is chosen to need more than 32 bits.
	data.SetData((uint64)0x123456789ull, (uint64)77);
	EXPECT_FALSE(data.IsEncodedInline());
	EXPECT_EQ(data.Size(), 0x123456789ull);
	EXPECT_EQ(data.Offset(), 77u);
	data.SetData((uint8)5, "hello");
	EXPECT_TRUE(data.IsEncodedInline());
	EXPECT_EQ(std::string((const char*)data.InlineData(), 5), "hello");

	YPackageKit::YQPKG::YPackageDataReaderFactory factory;
	YAbstractBufferedDataReader* reader;
	// Inline data needs no heap, so the heap reader may be null. The new reader belongs to the
	// caller.
	ASSERT_EQ(factory.CreatePackageDataReader(nullptr, data, reader),
		STATUS_OK);
	char buffer[5];
	EXPECT_EQ(reader->ReadData(0, buffer, 5), STATUS_OK);
	EXPECT_EQ(std::string(buffer, 5), "hello");
	delete reader;
}

// Counts its own notifications; lives in the loader heap because the
// loader's code deletes it.
class CountingReferenceable : public YReferenceable {
public:
	static void* operator new(size_t size) { return quelt_malloc(size); }
	// The destructor is virtual, so a delete through the base class ends up here and the memory
	// goes back to the heap it came from.
	static void operator delete(void* pointer) { quelt_free(pointer); }
	static int sFirst;
	static int sDeleted;
	~CountingReferenceable() override { sDeleted++; }

protected:
	void FirstReferenceAcquired() override { sFirst++; }
};

int CountingReferenceable::sFirst;
int CountingReferenceable::sDeleted;

TEST_F(HeapReaderTest, ReferenceCounting)
{
	CountingReferenceable* object = new CountingReferenceable;
	EXPECT_EQ(object->CountReferences(), 1);
	// Acquiring and releasing both return the count from before the call: 1 here while it becomes
	// 2, then 2 and 1 on the way down.
	EXPECT_EQ(object->AcquireReference(), 1);
	// The object starts with one reference, so the count did not rise from zero and the hook was
	// not called.
	EXPECT_EQ(CountingReferenceable::sFirst, 0);
	EXPECT_EQ(object->ReleaseReference(), 2);
	EXPECT_EQ(CountingReferenceable::sDeleted, 0);
	// This releases the last reference and deletes the object; after it only the static counters
	// may be looked at.
	EXPECT_EQ(object->ReleaseReference(), 1);
	EXPECT_EQ(CountingReferenceable::sDeleted, 1);
}

TEST_F(HeapReaderTest, ZlibErrorTranslation)
{
	// Z_BUF_ERROR becomes the overflow status that a chunk of more than 65536 bytes gives.
	// Z_NEED_DICT is a positive code in zlib, but must not pass for success here.
	const std::pair<int, status_t> kCases[] = {
		{Z_OK, STATUS_OK}, {Z_STREAM_ERROR, STATUS_BAD_VALUE},
		{Z_DATA_ERROR, STATUS_BAD_DATA}, {Z_MEM_ERROR, STATUS_NO_MEMORY},
		{Z_BUF_ERROR, STATUS_BUFFER_OVERFLOW},
		{Z_VERSION_ERROR, STATUS_BAD_VALUE}, {Z_NEED_DICT, STATUS_ERROR},
	};
	for (const auto& testCase : kCases) {
		EXPECT_EQ(YZlibCompressionAlgorithm::_TranslateZlibError(
			testCase.first), testCase.second) << testCase.first;
	}
}

TEST_F(HeapReaderTest, ZstdErrorTranslation)
{
	// Running out of memory has no status of its own here and falls under the general
	// STATUS_ERROR, while the zlib table above maps it to STATUS_NO_MEMORY.
	const std::pair<int, status_t> kCases[] = {
		{ZSTD_error_no_error, STATUS_OK},
		{ZSTD_error_version_unsupported, STATUS_BAD_VALUE},
		{ZSTD_error_corruption_detected, STATUS_BAD_DATA},
		{ZSTD_error_checksum_wrong, STATUS_BAD_DATA},
		{ZSTD_error_dstSize_tooSmall, STATUS_BUFFER_OVERFLOW},
		{ZSTD_error_seekableIO, STATUS_BAD_VALUE},
		{ZSTD_error_memory_allocation, STATUS_ERROR},
	};
	for (const auto& testCase : kCases) {
		EXPECT_EQ(YZstdCompressionAlgorithm::_TranslateZstdError(
			testCase.first), testCase.second) << testCase.first;
	}
}

TEST_F(HeapReaderTest, DecompressionParametersClampTheBufferSize)
{
	YZlibDecompressionParameters zlib;
	EXPECT_EQ(zlib.BufferSize(), 4096u);
	// Sizes out of range are moved to the nearest limit and not refused: 10 is raised to 1024, and
	// below 1 << 30 is lowered to 1048576.
	zlib.SetBufferSize(10);
	EXPECT_EQ(zlib.BufferSize(), 1024u);
	YZstdDecompressionParameters zstd;
	zstd.SetBufferSize(1 << 30);
	EXPECT_EQ(zstd.BufferSize(), 1048576u);
}

}	// namespace
