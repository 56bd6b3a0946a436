// Partitioning and file-system modules scripted by the tests, and disks
// to scan: memory disks, and image files for the host devices.
#ifndef TEST_FAKE_MODULES_H
#define TEST_FAKE_MODULES_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

#include <boot/message/KMessage.h>
#include <boot/memory/heap.h>
#include <boot/partitions/partitions.h>
#include <boot/vfs/vfs.h>
#include <host_devices.h>
#include <host_vfs.h>

#include "gpt/loader_object.h"
#include "vfs/vfs_fixture.h"

namespace test {

// A partitioning module whose answers come from functions the test sets;
// four slots, each with its own entry points.
struct FakeMap {
	std::string name;
	std::function<float(partition_data*)> identify;
	// Creates the children; the default creates none.
	std::function<status_t(partition_data*)> scan;
	std::vector<void*> freedCookies;
	int scans = 0;
	partition_module_info info;
};

FakeMap* fake_map(int slot);

#define FAKE_MAP_SLOT(slot) \
	static float fake_identify_##slot(int, partition_data* partition, \
		void** _cookie) \
	{ \
		*_cookie = (void*)(addr_t)(0x100 + slot); \
		return fake_map(slot)->identify(partition); \
	} \
	static status_t fake_scan_##slot(int, partition_data* partition, void*) \
	{ \
		fake_map(slot)->scans++; \
		return fake_map(slot)->scan ? fake_map(slot)->scan(partition) \
			: STATUS_OK; \
	} \
	static void fake_free_##slot(partition_data*, void* cookie) \
	{ \
		fake_map(slot)->freedCookies.push_back(cookie); \
	}

inline FakeMap*
fake_map(int slot)
{
	static FakeMap maps[4];
	return &maps[slot];
}

FAKE_MAP_SLOT(0)
FAKE_MAP_SLOT(1)
FAKE_MAP_SLOT(2)
FAKE_MAP_SLOT(3)

// Makes slot a module with the given pretty name and identify function.
inline partition_module_info*
make_fake_map(int slot, const std::string& name,
	std::function<float(partition_data*)> identify,
	std::function<status_t(partition_data*)> scan = nullptr)
{
	typedef float (*Identify)(int, partition_data*, void**);
	typedef status_t (*Scan)(int, partition_data*, void*);
	typedef void (*Free)(partition_data*, void*);
	static const Identify identifies[] = {fake_identify_0, fake_identify_1,
		fake_identify_2, fake_identify_3};
	static const Scan scans[] = {fake_scan_0, fake_scan_1, fake_scan_2,
		fake_scan_3};
	static const Free frees[] = {fake_free_0, fake_free_1, fake_free_2,
		fake_free_3};

	FakeMap* map = fake_map(slot);
	map->name = name;
	map->identify = identify;
	map->scan = scan;
	memset(&map->info, 0, sizeof(map->info));
	map->info.module_name = map->name.c_str();
	map->info.short_name = map->name.c_str();
	map->info.pretty_name = map->name.c_str();
	map->info.identify_partition = identifies[slot];
	map->info.scan_partition = scans[slot];
	map->info.free_identify_partition_cookie = frees[slot];
	return &map->info;
}


// A file system that recognises partitions starting with "QTESTFS:" and an
// 8-byte tag, and mounts the directory tree the test registered for it.
class FakeFileSystem {
public:
	static FakeFileSystem& Get()
	{
		static FakeFileSystem* fileSystem = new FakeFileSystem;
		return *fileSystem;
	}

	static std::string Header(const std::string& tag)
	{
		std::string header = "QTESTFS:" + tag;
		header.resize(16, ' ');
		return header;
	}

	// The tree is built afresh at every mount.
	void Register(const std::string& tag,
		std::function<TestDirectory*()> build)
	{
		std::string key = tag;
		key.resize(8, ' ');
		fTrees[key] = build;
	}

	float priority = 0.8f;
	int mounts = 0;
	file_system_module_info info = {"file_systems/testfs/v1",
		"Test Filesystem", Identify, GetFileSystem};

private:
	// The tag of the partition, or "" when it holds no test file system.
	static std::string Tag(boot::Partition* partition)
	{
		char header[16];
		if (partition->ReadAt(nullptr, 0, header, sizeof(header))
				!= (ssize_t)sizeof(header)
			|| memcmp(header, "QTESTFS:", 8) != 0)
			return "";
		std::string tag(header + 8, 8);
		return Get().fTrees.count(tag) != 0 ? tag : "";
	}

	static float Identify(boot::Partition* partition)
	{
		return Tag(partition).empty() ? 0 : Get().priority;
	}

	static status_t GetFileSystem(boot::Partition* partition,
		Directory** _root)
	{
		std::string tag = Tag(partition);
		if (tag.empty())
			return STATUS_BAD_DATA;
		Get().mounts++;
		*_root = Get().fTrees[tag]();
		return STATUS_OK;
	}

	std::map<std::string, std::function<TestDirectory*()>> fTrees;
};


// Image files in a temporary directory, removed at the end of the test.
class ImageFiles {
public:
	ImageFiles()
	{
		char pattern[] = "/tmp/quelt-images-XXXXXX";
		char* directory = mkdtemp(pattern);
		EXPECT_NE(directory, nullptr);
		fDirectory = directory != nullptr ? directory : "/tmp";
	}

	~ImageFiles()
	{
		for (const std::string& path : fPaths)
			unlink(path.c_str());
		rmdir(fDirectory.c_str());
	}

	// A zero-filled image of `size` bytes with `pieces` written into it.
	const char* Make(const std::string& name, size_t size,
		const std::map<size_t, std::string>& pieces = {})
	{
		std::string data(size, '\0');
		for (const auto& piece : pieces)
			data.replace(piece.first, piece.second.size(), piece.second);
		std::string path = fDirectory + "/" + name;
		FILE* file = fopen(path.c_str(), "wb");
		EXPECT_NE(file, nullptr);
		if (file != nullptr) {
			fwrite(data.data(), 1, data.size(), file);
			fclose(file);
		}
		fPaths.push_back(path);
		// The device keeps the path.
		fNames.push_back(path);
		return fNames.back().c_str();
	}

private:
	std::string fDirectory;
	std::vector<std::string> fPaths;
	std::list<std::string> fNames;
};


// An MBR with up to four primaries: (type, first sector, sector count).
struct MbrEntry {
	uint8_t type;
	uint32_t start;
	uint32_t count;
};

inline std::string
mbr(const std::vector<MbrEntry>& entries)
{
	std::string sector(512, '\0');
	for (size_t i = 0; i < entries.size() && i < 4; i++) {
		char* entry = &sector[446 + 16 * i];
		entry[4] = (char)entries[i].type;
		memcpy(entry + 8, &entries[i].start, 4);
		memcpy(entry + 12, &entries[i].count, 4);
	}
	sector[510] = 0x55;
	sector[511] = (char)0xaa;
	return sector;
}


// A started loader with the module tables pointed at the test's own.
class ScanTest : public VfsTest {
protected:
	void SetUp() override
	{
		VfsTest::SetUp();
		fSavedMaps = gPartitionModules;
		fSavedFileSystems = gFileSystemModules;
		fFileSystemTable[0] = &FakeFileSystem::Get().info;
		fFileSystemTable[1] = nullptr;
		gFileSystemModules = fFileSystemTable;
	}

	void TearDown() override
	{
		gPartitionModules = fSavedMaps;
		gFileSystemModules = fSavedFileSystems;
	}

	void UseMaps(std::vector<partition_module_info*> maps)
	{
		fMapTable = maps;
		fMapTable.push_back(nullptr);
		gPartitionModules = fMapTable.data();
	}

	// A memory disk over `data` (kept by the fixture).
	MemoryDisk* Disk(const std::string& data, const char* name = "disk")
	{
		fDiskData.push_back(data);
		return new_loader_object<MemoryDisk>(
			(const uint8*)fDiskData.back().data(),
			(off_t)fDiskData.back().size(), name);
	}

	std::vector<boot::Partition*> Partitions()
	{
		std::vector<boot::Partition*> partitions;
		for (Node* node = gPartitions.Head(); node != nullptr;
				node = NodeList::GetNext(node))
			partitions.push_back(static_cast<boot::Partition*>(node));
		return partitions;
	}

	// Names of the root's volumes, in order.
	std::vector<std::string> Volumes()
	{
		std::vector<std::string> names;
		void* cookie;
		gRoot->Open(&cookie, kQueltOpenReadOnly);
		char name[64];
		while (gRoot->GetNextEntry(cookie, name, sizeof(name)) == STATUS_OK)
			names.push_back(name);
		gRoot->Close(cookie);
		return names;
	}

private:
	partition_module_info* const* fSavedMaps;
	file_system_module_info* const* fSavedFileSystems;
	file_system_module_info* fFileSystemTable[2];
	std::vector<partition_module_info*> fMapTable;
	std::list<std::string> fDiskData;
};

}	// namespace test

#endif
