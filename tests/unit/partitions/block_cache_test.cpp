// The device block cache under the partitions: repeated small reads reach
// the device once, large reads and reads past the end go to it directly,
// writes and the last close drop what is cached, and it stays bounded.
#include <gtest/gtest.h>

#include <string>

#include <boot/memory/heap.h>
#include <boot/partitions/BlockCache.h>
#include <boot/partitions/partitions.h>
#include <boot/stage2.h>
#include <boot/vfs/vfs.h>
#include <host_vfs.h>

#include "gpt/loader_object.h"

namespace {

// A writable disk that counts what reaches it.
class CountingDisk : public Node {
public:
	explicit CountingDisk(size_t size) : fData(size, '\0')
	{
		for (size_t i = 0; i < size; i++)
			fData[i] = (char)(i * 7 + i / 4096);
	}

	ssize_t ReadAt(void*, off_t pos, void* buffer, size_t length) override
	{
		reads++;
		if (pos < 0 || (size_t)pos + length > fData.size())
			return STATUS_IO_ERROR;
		memcpy(buffer, fData.data() + pos, length);
		return length;
	}

	ssize_t WriteAt(void*, off_t pos, const void* buffer, size_t length)
		override
	{
		if (pos < 0 || (size_t)pos + length > fData.size())
			return STATUS_IO_ERROR;
		memcpy(&fData[pos], buffer, length);
		return length;
	}

	off_t Size() const override { return fData.size(); }

	std::string fData;
	int reads = 0;
};


class BlockCacheTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_EQ(heap_init(&fArgs), STATUS_OK);
		block_cache_reset();
		// Host memory: the loader never frees it (the creation reference
		// is kept until the end).
		fDisk = new CountingDisk(kDiskSize);
		Open();
	}

	void TearDown() override
	{
		Close();
		delete fDisk;
	}

	void Open()
	{
		int fd = open_node(fDisk, kQueltOpenReadOnly);
		ASSERT_GE(fd, 0);
		fPartition = test::new_loader_object<boot::Partition>(fd);
		fPartition->size = kDiskSize;
		quelt_close(fd);
	}

	void Close()
	{
		delete fPartition;
		fPartition = nullptr;
	}

	std::string Read(off_t pos, size_t length)
	{
		std::string buffer(length, '\0');
		EXPECT_EQ(fPartition->ReadAt(nullptr, pos, &buffer[0], length),
			(ssize_t)length);
		return buffer;
	}

	std::string Expected(off_t pos, size_t length)
		{ return fDisk->fData.substr(pos, length); }

	static const size_t kDiskSize = 8 << 20;
	stage2_args fArgs = {};
	CountingDisk* fDisk = nullptr;
	boot::Partition* fPartition = nullptr;
};

}	// namespace


TEST_F(BlockCacheTest, RepeatedSmallReadsReachTheDeviceOnce)
{
	for (int i = 0; i < 5; i++)
		EXPECT_EQ(Read(512, 512), Expected(512, 512));
	EXPECT_EQ(Read(3000, 2000), Expected(3000, 2000));
	EXPECT_EQ(fDisk->reads, 2);		// the lines at 0 and at 4096
	EXPECT_EQ(Read(100, 4000), Expected(100, 4000));
	EXPECT_EQ(fDisk->reads, 2);
}


TEST_F(BlockCacheTest, LargeReadsAndReadsPastTheEndGoToTheDevice)
{
	EXPECT_EQ(Read(0, BlockCache::kBypassSize),
		Expected(0, BlockCache::kBypassSize));
	EXPECT_EQ(Read(0, BlockCache::kBypassSize),
		Expected(0, BlockCache::kBypassSize));
	EXPECT_EQ(fDisk->reads, 2);

	// The device's own answer, as without a cache.
	fPartition->size = kDiskSize + 4096;
	char buffer[1024];
	fDisk->reads = 0;
	EXPECT_EQ(fPartition->ReadAt(nullptr, kDiskSize - 512, buffer, 1024),
		STATUS_IO_ERROR);
	EXPECT_EQ(fDisk->reads, 1);
}


TEST_F(BlockCacheTest, WritesDropWhatTheyTouch)
{
	EXPECT_EQ(Read(8192, 100), Expected(8192, 100));
	EXPECT_EQ(Read(4096, 100), Expected(4096, 100));
	ASSERT_EQ(fPartition->WriteAt(nullptr, 8200, "changed", 7), 7);
	EXPECT_EQ(Read(8192, 100).substr(8, 7), "changed");
	EXPECT_EQ(Read(4096, 100), Expected(4096, 100));
	EXPECT_EQ(fDisk->reads, 3);
}


TEST_F(BlockCacheTest, TheLastCloseOfADescriptorDropsItsLines)
{
	std::string before = Expected(0, 5);
	EXPECT_EQ(Read(0, 100), Expected(0, 100));
	// Changed behind the loader's back while open: the cached bytes.
	fDisk->fData.replace(0, 5, "fresh");
	EXPECT_EQ(Read(0, 5), before);
	// Once the device's descriptor is gone, nothing of it is kept (the
	// node may be gone too, and another one take its address).
	Close();
	Open();
	EXPECT_EQ(Read(0, 5), "fresh");
	EXPECT_EQ(fDisk->reads, 2);
}


TEST_F(BlockCacheTest, MemoryIsBounded)
{
	// One line more than the cache holds: the first is read again.
	for (uint32 i = 0; i <= BlockCache::kLineCount; i++)
		Read((off_t)i * BlockCache::kLineSize, 16);
	int reads = fDisk->reads;
	EXPECT_EQ(reads, (int)BlockCache::kLineCount + 1);
	Read(BlockCache::kLineCount * BlockCache::kLineSize, 16);
	EXPECT_EQ(fDisk->reads, reads);
	Read(0, 16);
	EXPECT_EQ(fDisk->reads, reads + 1);
}
