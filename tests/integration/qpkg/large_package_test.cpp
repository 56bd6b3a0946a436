// A package whose uncompressed heap crosses 4 GiB, written by mkqpkg from
// a sparse file, read by the loader's reader straight from the host file:
// the entries after the big file live beyond 4 GiB in the heap.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "package/qpkg_reading.h"

namespace {

using namespace test;

const uint64_t kBigSize = 0x100000000ull + 70000;

// A positioned stream over a host file, read-only.
class HostFileStream : public YPositionIO {
public:
	explicit HostFileStream(int fd) : fFD(fd) {}

	ssize_t ReadAt(off_t position, void* buffer, size_t size) override
	{
		ssize_t result = pread(fFD, buffer, size, position);
		return result < 0 ? STATUS_IO_ERROR : result;
	}

	ssize_t WriteAt(off_t, const void*, size_t) override
		{ return STATUS_NOT_ALLOWED; }
	off_t Seek(off_t position, uint32) override { return position; }
	off_t Position() const override { return 0; }

	status_t GetSize(off_t* size) override
	{
		struct stat info;
		if (fstat(fFD, &info) != 0)
			return STATUS_IO_ERROR;
		*size = info.st_size;
		return STATUS_OK;
	}

private:
	int fFD;
};

class LargePackageTest : public PackageTest {
protected:
	void SetUp() override
	{
		PackageTest::SetUp();
		char pattern[] = "/tmp/qpkg-large-XXXXXX";
		ASSERT_NE(mkdtemp(pattern), nullptr);
		fWork = pattern;
		ASSERT_EQ(mkdir((fWork + "/tree").c_str(), 0755), 0);
		// A hole of 4 GiB with bytes at its end, then small files whose
		// data follows it in the heap.
		int fd = open((fWork + "/tree/big").c_str(), O_WRONLY | O_CREAT,
			0644);
		ASSERT_GE(fd, 0);
		ASSERT_EQ(ftruncate(fd, kBigSize), 0);
		ASSERT_EQ(pwrite(fd, "end of big", 10, kBigSize - 10), 10);
		close(fd);
		WriteFile("tree/later", std::string(20000, 'L'));
		WriteFile("tree/last", "after four gibibytes");
	}

	void TearDown() override
	{
		std::string command = "rm -rf '" + fWork + "'";
		EXPECT_EQ(system(command.c_str()), 0);
	}

	void WriteFile(const std::string& path, const std::string& data)
	{
		int fd = open((fWork + "/" + path).c_str(), O_WRONLY | O_CREAT, 0644);
		ASSERT_GE(fd, 0);
		ASSERT_EQ(write(fd, data.data(), data.size()), (ssize_t)data.size());
		close(fd);
	}

	std::string fWork;
};

TEST_F(LargePackageTest, UncompressedHeapBeyondFourGiB)
{
	std::string output = fWork + "/large.qpkg";
	std::string command = std::string(QUELT_MKQPKG)
		+ " --name large --compression none '"
		+ output + "' '" + fWork + "/tree'";
	ASSERT_EQ(system(command.c_str()), 0);

	int fd = open(output.c_str(), O_RDONLY);
	ASSERT_GE(fd, 0);
	{
		HostFileStream stream(fd);
		RecordingErrorOutput errors;
		PackageReaderImpl reader(&errors);
		ASSERT_EQ(reader.Init(&stream, false, 0), STATUS_OK) << errors.All();
		EXPECT_GT(reader.HeapSize(), 0x100000000ull);

		// The big file is read at its end only, across the chunks there.
		RecordingContentHandler handler(&reader);
		handler.readLimit = 3 * 65536;
		ASSERT_EQ(reader.ParseContent(&handler), STATUS_OK) << errors.All();
		RecordedEntry& big = handler.entries["big"];
		EXPECT_EQ(big.readStatus, STATUS_OK);
		EXPECT_EQ(big.dataSize, kBigSize);
		ASSERT_EQ(big.data.size(), 3 * 65536u);
		EXPECT_EQ(big.data.substr(big.data.size() - 10), "end of big");
		EXPECT_EQ(big.data.find_first_not_of('\0'), big.data.size() - 10);
		EXPECT_EQ(handler.entries["later"].data, std::string(20000, 'L'));
		EXPECT_EQ(handler.entries["last"].data, "after four gibibytes");
	}
	close(fd);
}

}	// namespace
