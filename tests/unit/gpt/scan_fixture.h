// A disk image in memory offered to the partitioning modules the way the
// scanner does: a whole-device boot::Partition in gPartitions, and a
// descriptor opened on it for the module's reads. Used by the GPT and the
// Intel module tests.
#ifndef TEST_SCAN_FIXTURE_H
#define TEST_SCAN_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <boot/memory/heap.h>
#include <boot/partitions/partitions.h>
#include <boot/stage2.h>
#include <boot/vfs/vfs.h>
#include <host_vfs.h>

#include "gpt/loader_object.h"

namespace test {

class ScanFixture : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_EQ(heap_init(&fArgs), STATUS_OK);
	}

	void TearDown() override
	{
		Reset();
	}

	// Closes the descriptors and deletes the device, for the next one.
	void Reset()
	{
		for (int fd : fDescriptors)
			quelt_close(fd);
		fDescriptors.clear();
		for (boot::Partition* device : fDevices) {
			gPartitions.Remove(device);
			delete device;
		}
		fDevices.clear();
		// The last reference is the creator's.
		delete fDisk;
		fDisk = nullptr;
	}

	// The whole device over `data`, optionally placed `offset` bytes into
	// it, as a nested partition would be.
	// One device at a time.
	boot::Partition* AddDevice(const std::vector<uint8_t>& data,
		uint32 blockSize = 512, off_t offset = 0)
	{
		fData = data;
		fDisk = new_loader_object<MemoryDisk>((const uint8*)fData.data(),
			(off_t)fData.size(), "disk");
		int fd = open_node(fDisk, kQueltOpenReadOnly);
		EXPECT_GE(fd, 0);
		fDescriptors.push_back(fd);

		boot::Partition* partition = new_loader_object<boot::Partition>(fd);
		partition->offset = offset;
		partition->size = fData.size() - offset;
		partition->block_size = blockSize;
		gPartitions.Add(partition);
		fDevices.push_back(partition);
		return partition;
	}

	// A descriptor on a partition, as Scan() hands to the modules.
	int Open(boot::Partition* partition)
	{
		int fd = open_node(partition, kQueltOpenReadOnly);
		EXPECT_GE(fd, 0);
		fDescriptors.push_back(fd);
		return fd;
	}

	static std::vector<boot::Partition*> Children(boot::Partition* partition)
	{
		std::vector<boot::Partition*> children;
		for (Node* node = partition->Children().Head(); node != nullptr;
				node = NodeList::GetNext(node))
			children.push_back(static_cast<boot::Partition*>(node));
		return children;
	}

	stage2_args fArgs = {};
	std::vector<uint8_t> fData;
	MemoryDisk* fDisk = nullptr;
	std::vector<boot::Partition*> fDevices;
	std::vector<int> fDescriptors;
};

}	// namespace test

#endif
