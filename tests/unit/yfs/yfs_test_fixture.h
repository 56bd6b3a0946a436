// Mounting test images: a descriptor on the disk node, a whole-disk
// partition over it and a YFS volume on that, as the scanner would.
#ifndef TEST_YFS_TEST_FIXTURE_H
#define TEST_YFS_TEST_FIXTURE_H

#include <gtest/gtest.h>

#include <optional>

#include <boot/memory/heap.h>
#include <boot/partitions/partitions.h>
#include <boot/stage2.h>
#include <file_systems/yfs/Directory.h>
#include <file_systems/yfs/File.h>
#include <file_systems/yfs/yfs_module.h>

#include "yfs/yfs_test_image.h"
#include <quelt_names.h>


namespace yfstest {

// Block numbers of the standard layout: 1 KiB blocks, groups of 256.
const uint32_t kBlockSize = 1024;
const int32_t kAGShift = 8;
const uint64_t kNumBlocks = 4096;
const uint64_t kRootBlock = 300;
const uint64_t kRootTree = 310;

class YfsTest : public ::testing::Test {
protected:
	YfsTest() : fImage(kBlockSize, kAGShift, kNumBlocks) {}

	void SetUp() override
	{
		ASSERT_EQ(heap_init(&fArgs), STATUS_OK);
	}

	void TearDown() override
	{
		fVolume.reset();
		fPartition.reset();
	}

	// A valid superblock whose root directory at kRootBlock lists only
	// "." and ".." plus `entries` (name, inode block), sorted by the caller.
	void WriteRoot(const std::vector<std::pair<std::string, int64_t>>& entries
		= {}, uint32_t nodeSize = 1024)
	{
		fImage.WriteSuperBlock(fImage.DefaultSuperBlock(kRootBlock));
		TreeNode leaf;
		leaf.keys = {".", ".."};
		leaf.values = {int64_t(kRootBlock), int64_t(kRootBlock)};
		for (const auto& entry : entries) {
			leaf.keys.push_back(entry.first);
			leaf.values.push_back(entry.second);
		}
		fImage.WriteDirectory(kRootBlock, kRootBlock, "", kRootTree, nodeSize,
			{leaf});
	}

	boot::Partition* Partition(Image& image)
	{
		fVolume.reset();
		fPartition.reset();
		int fd = open_node(&image.Disk(), 0);
		EXPECT_GE(fd, 0);
		fPartition.emplace(fd);
		fPartition->size = image.Disk().Size();
		quelt_close(fd);
		return &*fPartition;
	}

	YFS::Volume* Mount(Image& image)
	{
		boot::Partition* partition = Partition(image);
		fVolume.emplace(partition);
		return &*fVolume;
	}

	YFS::Volume* Mount() { return Mount(fImage); }

	// The node of a root entry, or null; the caller releases it.
	Node* Lookup(const char* name)
	{
		YFS::Volume* volume = fVolume ? &*fVolume : Mount();
		if (volume->Root() == nullptr)
			return nullptr;
		return volume->Root()->LookupDontTraverse(name);
	}

	// Reads a whole node through its ReadAt.
	static std::string ReadAll(Node* node, size_t chunk = 4096)
	{
		std::string data;
		std::vector<char> buffer(chunk);
		for (off_t pos = 0; ; ) {
			ssize_t count = node->ReadAt(nullptr, pos, buffer.data(), chunk);
			if (count <= 0)
				break;
			data.append(buffer.data(), count);
			pos += count;
		}
		return data;
	}

	stage2_args fArgs = {};
	Image fImage;
	// Loader objects with virtual destructors must not be freed by host
	// code's delete, so they live in place.
	std::optional<boot::Partition> fPartition;
	std::optional<YFS::Volume> fVolume;
};

// Releases a loader node at the end of a scope.
struct NodeReference {
	explicit NodeReference(Node* referenced) : node(referenced) {}
	~NodeReference() { if (node != nullptr) node->Release(); }
	Node* get() const { return node; }
	Node* operator->() const { return node; }
	Node* node;
};

}	// namespace yfstest

#endif
