// Streams over the loader's descriptors, and the reader's Init by path and
// by descriptor, over files of an in-memory volume.
#include "vfs/vfs_fixture.h"

#include "qpkg_builder.h"
#include "qpkg_reading.h"

#include "io/YFdIO.h"

namespace {

using namespace test;
using namespace test::qpkg;

// Each test gets a fresh volume with a package holding one inline entry and a file of ten digits,
// where the byte at offset n is the digit n, so a wrong offset shows in the data.
class FdStreamTest : public VfsTest {
protected:
	void SetUp() override
	{
		VfsTest::SetUp();
		Package package;
		package.compression = kZstd;
		package.tocTree = attribute_list({entry("f", {
			inline_data_attribute("hi")})});
		fVolume = AddVolume("vol");
		fVolume->AddFile("pkg.qpkg", package.Build());
		fVolume->AddFile("ten", "0123456789");
	}

	TestDirectory* fVolume;
};

TEST_F(FdStreamTest, ReadsPositionsAndSizes)
{
	int fd = quelt_open("/vol/ten", kQueltOpenReadOnly);
	ASSERT_GE(fd, 0);
	{
		YFdIO stream(fd, true);
		off_t size = 0;
		EXPECT_EQ(stream.GetSize(&size), STATUS_OK);
		EXPECT_EQ(size, 10);
		char buffer[8];
		size_t done = 0;
		// Eight bytes from offset 6 of a ten-byte file leave only four, so the call fails but
		// still reports them in done.
		EXPECT_EQ(stream.ReadAtExactly(6, buffer, 8, &done),
			STATUS_PARTIAL_READ);
		EXPECT_EQ(done, 4u);
		EXPECT_EQ(std::string(buffer, 4), "6789");
		// The positioned read above did not move the stream, so this one starts at 0.
		EXPECT_EQ(stream.Read(buffer, 3), 3);
		EXPECT_EQ(stream.Position(), 3);
		// Whence 2 counts from the end: 10 - 2 = 8, which leaves two bytes for the next read.
		EXPECT_EQ(stream.Seek(-2, 2), 8);
		EXPECT_EQ(stream.Read(buffer, 8), 2);
		EXPECT_LT(stream.WriteAt(0, "x", 1), 0);
	}
	// The stream owned the descriptor and closed it.
	EXPECT_LT(quelt_close(fd), 0);
}

TEST_F(FdStreamTest, UnownedDescriptorStaysOpen)
{
	int fd = quelt_open("/vol/ten", kQueltOpenReadOnly);
	ASSERT_GE(fd, 0);
	{
		YFdIO stream(fd, false);
		char byte;
		EXPECT_EQ(stream.ReadAt(9, &byte, 1), 1);
		// After false for ownership, Unset only forgets the descriptor; the close below must still
		// succeed.
		stream.Unset();
		EXPECT_EQ(stream.FD(), -1);
	}
	EXPECT_EQ(quelt_close(fd), 0);
}

TEST_F(FdStreamTest, ReaderByPathAndDescriptor)
{
	RecordingErrorOutput errors;
	{
		PackageReaderImpl reader(&errors);
		ASSERT_EQ(reader.Init("/vol/pkg.qpkg", 0), STATUS_OK) << errors.All();
		RecordingContentHandler handler(&reader);
		ASSERT_EQ(reader.ParseContent(&handler), STATUS_OK) << errors.All();
		EXPECT_EQ(handler.entries["f"].data, "hi");
	}

	int fd = quelt_open("/vol/pkg.qpkg", kQueltOpenReadOnly);
	ASSERT_GE(fd, 0);
	{
		PackageReaderImpl reader(&errors);
		EXPECT_EQ(reader.Init(fd, false, 0), STATUS_OK);
	}
	EXPECT_EQ(quelt_close(fd), 0);

	PackageReaderImpl missing(&errors);
	EXPECT_EQ(missing.Init("/vol/none.qpkg", 0), STATUS_ENTRY_NOT_FOUND);
	ASSERT_FALSE(errors.messages.empty());
	// A find result of 0 means the message starts with this text; the error text after it is left
	// open.
	EXPECT_EQ(errors.messages.back().find(
		"Error: Failed to open package file \"/vol/none.qpkg\": "), 0u);
}

}	// namespace
