// Scanning by priority, the children, the callbacks and the bounds on
// hostile nesting, with scripted modules on memory disks.
#include "fake_modules.h"
#include "gpt/loader_log.h"

using test::FakeFileSystem;
using test::TestDirectory;
using test::fake_map;
using test::make_fake_map;

namespace {

// Drives add_partitions_for() and boot::Partition over memory disks, with fake map modules whose
// answers are lambdas. A test installs its modules with UseMaps(), builds a disk with Disk(),
// scans it, and then reads the outcome from Partitions(), Volumes(), the counters behind
// fake_map(index) and the log. Split() supplies a module's scan; Constant() and WholeDevice()
// supply the priority that decides whether the module gets to scan at all. Tests that need one
// partition in hand call create_device_partition() and use its methods directly.
class ScanTest : public test::ScanTest {
protected:
	// A map module that splits its partition into `count` equal children.
	static std::function<status_t(partition_data*)> Split(int count)
	{
		// The division rounds down, so a remainder at the end belongs to no child: 4096 bytes in
		// two give children of 2048 at 0 and 2048. Offsets add the partition's own offset, so they
		// count from the start of the device at every nesting level. One refused child fails the
		// whole scan.
		return [count](partition_data* partition) {
			off_t size = partition->size / count;
			for (int i = 0; i < count; i++) {
				if (create_child_partition(partition->id, i,
						partition->offset + i * size, size, -1) == nullptr)
					return STATUS_ERROR;
			}
			return STATUS_OK;
		};
	}

	// Claims children as well as devices, so together with Split() it nests until something else
	// stops it. A negative priority means the module does not recognise the partition.
	static std::function<float(partition_data*)> Constant(float priority)
	{
		return [priority](partition_data*) { return priority; };
	}

	// Only whole devices (no parent) are maps.
	static std::function<float(partition_data*)> WholeDevice(float priority)
	{
		// A child has a parent and gets -1, which keeps the map from claiming its own children and
		// the tree one level deep.
		return [priority](partition_data* partition) {
			return get_parent_partition(partition->id) == nullptr
				? priority : -1.0f;
		};
	}
};


TEST_F(ScanTest, EqualPrioritiesKeepTheFirstModule)
{
	// Both candidates answer 0.5 for the device. The second does not exceed the best so far, so
	// only the first scans.
	UseMaps({make_fake_map(0, "first", WholeDevice(0.5f)),
		make_fake_map(1, "second", WholeDevice(0.5f)),
		make_fake_map(2, "third", Constant(-1.0f))});
	MemoryDisk* disk = Disk(std::string(4096, 'x'));
	EXPECT_EQ(add_partitions_for(disk, false), STATUS_OK);
	EXPECT_EQ(fake_map(0)->scans, 1);
	EXPECT_EQ(fake_map(1)->scans, 0);
	// The loser's cookie is freed, then the winner's after its scan; a
	// module that did not recognise the partition frees nothing.
	EXPECT_EQ(fake_map(1)->freedCookies, std::vector<void*>{(void*)0x101});
	// Each fake's cookie is 0x100 plus its index, so the value tells which module's cookie was
	// freed, and the one-element vector that it was freed once.
	EXPECT_EQ(fake_map(0)->freedCookies, std::vector<void*>{(void*)0x100});
	EXPECT_TRUE(fake_map(2)->freedCookies.empty());
}


TEST_F(ScanTest, AStrictlyHigherPriorityReplacesTheBest)
{
	// 0.4 is the best at first, 0.6 beats it and cookie 0x100 is freed, and the second 0.6 is only
	// equal, so its own cookie 0x102 goes.
	UseMaps({make_fake_map(0, "low", WholeDevice(0.4f)),
		make_fake_map(1, "high", WholeDevice(0.6f), Split(2)),
		make_fake_map(2, "equal", WholeDevice(0.6f))});
	MemoryDisk* disk = Disk(std::string(4096, 'x'));
	add_partitions_for(disk, false);
	EXPECT_EQ(fake_map(1)->scans, 1);
	EXPECT_EQ(fake_map(0)->freedCookies, std::vector<void*>{(void*)0x100});
	EXPECT_EQ(fake_map(2)->freedCookies, std::vector<void*>{(void*)0x102});

	// The whole device was a map: dropped; its children are kept.
	std::vector<boot::Partition*> partitions = Partitions();
	ASSERT_EQ(partitions.size(), 2u);
	EXPECT_EQ(partitions[0]->offset, 0);
	EXPECT_EQ(partitions[1]->offset, 2048);
	// The dropped device must not stay behind as a dangling parent, yet the child still knows the
	// content type of the map it came from.
	EXPECT_EQ(partitions[0]->Parent(), nullptr);
	EXPECT_STREQ(partitions[0]->ParentContentType(), "high");
	// Split() passes no block size, so the child gets its value without help from the module.
	EXPECT_EQ(partitions[0]->block_size, 512u);
}


TEST_F(ScanTest, AMoreConfidentFileSystemIsMountedInstead)
{
	// The factory builds the root directory when the volume is mounted; the matching header at the
	// start of the disk is what the fake file system recognises.
	FakeFileSystem::Get().Register("vol", [] {
		return new TestDirectory("vol");
	});
	UseMaps({make_fake_map(0, "map", Constant(0.5f), Split(2))});
	MemoryDisk* disk = Disk(FakeFileSystem::Header("vol")
		+ std::string(4096, 'x'));

	// 0.9 beats the map's 0.5, so the device itself is mounted and kept, and the map never scans.
	FakeFileSystem::Get().priority = 0.9f;
	EXPECT_EQ(add_partitions_for(disk, true), STATUS_OK);
	EXPECT_EQ(fake_map(0)->scans, 0);
	std::vector<boot::Partition*> partitions = Partitions();
	ASSERT_EQ(partitions.size(), 1u);
	EXPECT_TRUE(partitions[0]->IsFileSystem());
	EXPECT_STREQ(partitions[0]->content_type, "Test Filesystem");
	EXPECT_STREQ(partitions[0]->ModuleName(), "file_systems/testfs/v1");
	EXPECT_EQ(Volumes(), std::vector<std::string>{"vol"});
}


TEST_F(ScanTest, AnEquallyConfidentMapWins)
{
	FakeFileSystem::Get().Register("vol", [] {
		return new TestDirectory("vol");
	});
	// The file system's priority is not set in this test, so 0.8 has to match its default for this
	// to be a tie.
	UseMaps({make_fake_map(0, "map", WholeDevice(0.8f), Split(2))});
	MemoryDisk* disk = Disk(FakeFileSystem::Header("vol")
		+ std::string(4096, 'x'));
	add_partitions_for(disk, true);
	EXPECT_EQ(fake_map(0)->scans, 1);
	// The first child starts with the file system; the second holds none
	// and is dropped when file systems are mounted.
	std::vector<boot::Partition*> partitions = Partitions();
	ASSERT_EQ(partitions.size(), 1u);
	EXPECT_EQ(partitions[0]->offset, 0);
	EXPECT_TRUE(partitions[0]->IsFileSystem());
}


TEST_F(ScanTest, WithoutMountingEveryChildIsKept)
{
	FakeFileSystem::Get().Register("vol", [] {
		return new TestDirectory("vol");
	});
	UseMaps({make_fake_map(0, "map", WholeDevice(0.8f), Split(4))});
	// Only the first of the four children begins with the header. It is not mounted either, as the
	// second argument of add_partitions_for() is false.
	MemoryDisk* disk = Disk(FakeFileSystem::Header("vol")
		+ std::string(4096 - 16, 'x'));
	add_partitions_for(disk, false);
	std::vector<boot::Partition*> partitions = Partitions();
	ASSERT_EQ(partitions.size(), 4u);
	for (boot::Partition* partition : partitions)
		EXPECT_FALSE(partition->IsFileSystem());
	EXPECT_TRUE(Volumes().empty());
	EXPECT_EQ(FakeFileSystem::Get().mounts, 0);
}


TEST_F(ScanTest, AnUnrecognisedDeviceIsKeptOnlyForTheBootSearch)
{
	// Neither the map nor the fake file system recognises the zeroed disks. Exactly one partition
	// after both calls shows that the mounting call dropped its device and the other kept it.
	UseMaps({make_fake_map(0, "map", Constant(-1.0f))});
	add_partitions_for(Disk(std::string(1024, '\0')), true);
	EXPECT_TRUE(Partitions().empty());
	add_partitions_for(Disk(std::string(1024, '\0')), false);
	ASSERT_EQ(Partitions().size(), 1u);
	EXPECT_EQ(Partitions()[0]->size, 1024);
}


TEST_F(ScanTest, AFailingScanLeavesNoChildren)
{
	// The module creates a child before it fails, so there is something for Scan() to clean up.
	UseMaps({make_fake_map(0, "broken", WholeDevice(0.5f),
		[](partition_data* partition) {
			create_child_partition(partition->id, 0, 0, 512, -1);
			return STATUS_BAD_DATA;
		})});
	MemoryDisk* disk = Disk(std::string(4096, 'x'));
	// The device is created and scanned by hand because the test needs Scan()'s own status and the
	// partition itself afterwards.
	int fd = open_node(disk, kQueltOpenReadOnly);
	boot::Partition* device = create_device_partition(fd);
	quelt_close(fd);
	host_platform_clear_output();
	EXPECT_EQ(device->Scan(false), STATUS_BAD_DATA);
	EXPECT_NE(strstr(host_platform_log_text(nullptr), "Partitioning module "
		"`broken' recognized the partition, but failed to scan it\n"),
		nullptr);
	EXPECT_TRUE(device->Children().IsEmpty());
	// The counter is kept apart from the list, so both have to be reset.
	EXPECT_EQ(device->child_count, 0);
	EXPECT_FALSE(device->IsPartitioningSystem());
	// A second scan starts from nothing again.
	EXPECT_EQ(device->Scan(false), STATUS_BAD_DATA);
	EXPECT_TRUE(device->Children().IsEmpty());
}


TEST_F(ScanTest, UnknownPartitionIdsFailTheCallbacks)
{
	host_platform_clear_output();
	EXPECT_EQ(create_child_partition(12345, 0, 0, 512, -1), nullptr);
	EXPECT_EQ(get_parent_partition(12345), nullptr);
	EXPECT_EQ(get_child_partition(0, 0), nullptr);
	std::string log = host_platform_log_text(nullptr);
	EXPECT_NE(log.find("creating partition failed: could not find "
		"partition.\n"), std::string::npos);
	EXPECT_NE(log.find("could not find parent partition.\n"),
		std::string::npos);
	EXPECT_NE(log.find("get_child_partition(id = 0, index = 0)\n"),
		std::string::npos);

	// The module asks for a child of an id that does not exist, gets null and turns that into a
	// failed scan.
	UseMaps({make_fake_map(0, "lost", WholeDevice(0.5f),
		[](partition_data*) {
			return create_child_partition(99999, 0, 0, 512, -1) != nullptr
				? STATUS_OK : STATUS_ERROR;
		})});
	add_partitions_for(Disk(std::string(2048, 'x')), false);
	// The scan failed, so the device is no map and stays for the search.
	ASSERT_EQ(Partitions().size(), 1u);
	EXPECT_FALSE(Partitions()[0]->IsPartitioningSystem());
}


TEST_F(ScanTest, NestingIsBoundedAndEveryLevelIsKept)
{
	// Every partition is a map holding one child over all of it: without a
	// bound the scan recursed until the stack ran out.
	UseMaps({make_fake_map(0, "matryoshka", Constant(0.5f), Split(1))});
	add_partitions_for(Disk(std::string(4096, 'x')), false);
	// The device has depth 0 and each scan adds one level, so the partitions at depths 0 to
	// kMaxPartitionDepth - 1 are scanned. The deepest one is kept without a scan. With the device
	// dropped, kMaxPartitionDepth partitions remain.
	EXPECT_EQ(fake_map(0)->scans, kMaxPartitionDepth);

	std::vector<boot::Partition*> partitions = Partitions();
	ASSERT_EQ(partitions.size(), (size_t)kMaxPartitionDepth);
	// Moved after their own children, so the deepest comes first.
	EXPECT_EQ(partitions[0]->Depth(), kMaxPartitionDepth);
	EXPECT_FALSE(partitions[0]->IsPartitioningSystem());
	for (size_t i = 1; i < partitions.size(); i++)
		EXPECT_TRUE(partitions[i]->IsPartitioningSystem());

	// A deeper child cannot even be created.
	EXPECT_EQ(partitions[0]->AddChild(), nullptr);
}


TEST_F(ScanTest, ANewChildIsLinkedToItsParentBeforeItIsAnnounced)
{
	UseMaps({});
	MemoryDisk* disk = Disk(std::string(4096, 'x'));
	int fd = open_node(disk, kQueltOpenReadOnly);
	boot::Partition* device = create_device_partition(fd);
	quelt_close(fd);

	host_platform_clear_output();
	boot::Partition* child = device->AddChild();
	ASSERT_NE(child, nullptr);
	char setParent[64], addChild[64];
	// The expected lines contain the real pointers, so a message about another partition cannot
	// match.
	snprintf(setParent, sizeof(setParent), "%p Partition::SetParent %p\n",
		(void*)child, (void*)device);
	snprintf(addChild, sizeof(addChild), "%p Partition::AddChild %p\n",
		(void*)device, (void*)child);
	std::string log = host_platform_log_text(nullptr);
	size_t linked = log.find(setParent);
	size_t added = log.find(addChild);
	ASSERT_NE(linked, std::string::npos) << log;
	ASSERT_NE(added, std::string::npos) << log;
	// Both positions come from the same log text, so the smaller one was written first.
	EXPECT_LT(linked, added) << log;
}


TEST_F(ScanTest, NestedMapsStopAtThePartitionBudget)
{
	// Four children per map over eight levels would be 87,380 partitions.
	UseMaps({make_fake_map(0, "fourfold", Constant(0.5f), Split(4))});
	host_platform_clear_output();
	// Even after eight splits a child has 1048576 / 65536 = 16 bytes, so it is not a vanishing
	// size that ends the nesting.
	add_partitions_for(Disk(std::string(1 << 20, 'x')), false);

	std::vector<boot::Partition*> partitions = Partitions();
	// The exact number is left open: a refused child makes Split() fail, and a failed scan also
	// loses the children it had already created.
	EXPECT_GT(partitions.size(), 1000u);
	EXPECT_LE(partitions.size(), (size_t)kMaxPartitionsPerBoot);
	EXPECT_LE(fake_map(0)->scans, kMaxPartitionsPerBoot);
	std::string log = test::loader_log();
	EXPECT_NE(log.find("partitions: limit of 4096 partitions reached"),
		std::string::npos);
	// Said once, not for every refused child.
	EXPECT_EQ(log.find("limit of", log.find("limit of") + 1),
		std::string::npos);

	// Every partition kept is still found by its id.
	for (boot::Partition* partition : partitions)
		ASSERT_EQ(boot::Partition::Lookup(partition->id), partition);

	// A new boot has a new budget.
	ASSERT_EQ(vfs_init(&fArgs), STATUS_OK);
	// Parents come after their children in the list, so the last partition is a shallow one and
	// the depth bound cannot be what refuses the child.
	EXPECT_NE(partitions.back()->AddChild(), nullptr);
}


TEST_F(ScanTest, LookupFindsOnlyListedPartitions)
{
	UseMaps({make_fake_map(0, "pair", WholeDevice(0.5f), Split(2))});
	add_partitions_for(Disk(std::string(4096, 'x')), false);
	std::vector<boot::Partition*> partitions = Partitions();
	ASSERT_EQ(partitions.size(), 2u);

	boot::Partition* first = partitions[0];
	// Created directly under a listed partition, the grandchild is reachable only through it.
	boot::Partition* grandchild = first->AddChild();
	ASSERT_NE(grandchild, nullptr);
	EXPECT_EQ(boot::Partition::Lookup(grandchild->id), grandchild);
	EXPECT_EQ(boot::Partition::Lookup(first->id), first);

	// Taken out of every list, a partition is unknown to the callbacks.
	gPartitions.Remove(first);
	EXPECT_EQ(boot::Partition::Lookup(first->id), nullptr);
	// Still in its parent's list, but the chain no longer leads up to gPartitions.
	EXPECT_EQ(boot::Partition::Lookup(grandchild->id), nullptr);
	EXPECT_EQ(create_child_partition(first->id, 0, 0, 512, -1), nullptr);
	gPartitions.Add(first);
	// Listing the parent again is enough to make the grandchild known again.
	EXPECT_EQ(boot::Partition::Lookup(grandchild->id), grandchild);

	// Deleted partitions are gone from the index too.
	partition_id id = grandchild->id;
	// The partition leaves its list while it still exists; its id was copied beforehand, as it
	// cannot be read after the delete.
	first->Children().Remove(grandchild);
	delete grandchild;
	EXPECT_EQ(boot::Partition::Lookup(id), nullptr);
}


TEST_F(ScanTest, DeletingAPartitionDeletesItsChildrenAndUnlinksOthers)
{
	UseMaps({});
	MemoryDisk* disk = Disk(std::string(4096, 'x'));
	int fd = open_node(disk, kQueltOpenReadOnly);
	boot::Partition* device = create_device_partition(fd);
	quelt_close(fd);

	boot::Partition* kept = device->AddChild();
	// Moving the partition to gPartitions changes neither its parent pointer nor the parent's
	// child_count, which therefore still says 2 below.
	device->Children().Remove(kept);
	gPartitions.Add(kept);
	boot::Partition* child = device->AddChild();
	child->AddChild();
	EXPECT_EQ(device->child_count, 2);
	EXPECT_EQ(kept->Parent(), device);

	host_platform_clear_output();
	gPartitions.Remove(device);
	delete device;
	// The device has to clear this pointer although the partition is no longer in its list;
	// otherwise it would point to freed memory.
	EXPECT_EQ(kept->Parent(), nullptr);
	// The device, the child and the grandchild went.
	std::string log = host_platform_log_text(nullptr);
	size_t deleted = 0;
	for (size_t at = log.find("Partition::~Partition"); at != std::string::npos;
			at = log.find("Partition::~Partition", at + 1))
		deleted++;
	EXPECT_EQ(deleted, 3u);
	// The device is closed only when its last partition is.
	EXPECT_EQ(disk->Size(), 4096);
	// The moved partition was not deleted with its former parent, so it has to be removed and
	// deleted here.
	gPartitions.Remove(kept);
	delete kept;
}


TEST_F(ScanTest, PartitionsReadWithinTheirBounds)
{
	std::string data;
	for (int i = 0; i < 64; i++)
		data += (char)('A' + i % 26);
	MemoryDisk* disk = Disk(data);
	int fd = open_node(disk, kQueltOpenReadOnly);
	boot::Partition* device = create_device_partition(fd);
	// The reads below still work, so the partition does not depend on this descriptor staying
	// open.
	quelt_close(fd);
	EXPECT_EQ(device->size, 64);
	EXPECT_EQ(device->Size(), 64);
	EXPECT_EQ(device->Type(), 0);
	EXPECT_EQ(device->BlockSize(), 512u);

	boot::Partition* child = device->AddChild();
	child->offset = 10;
	child->size = 20;
	char buffer[32] = {};
	// Byte n of the disk is 'A' + n % 26. Position 0 of the child is byte 10 of the device, the
	// letter K.
	EXPECT_EQ(child->ReadAt(nullptr, 0, buffer, 4), 4);
	EXPECT_EQ(std::string(buffer, 4), "KLMN");
	// Only 20 - 18 = 2 bytes are left, so the read is cut short. At or past the end it returns 0,
	// and only a negative position is an error.
	EXPECT_EQ(child->ReadAt(nullptr, 18, buffer, 10), 2);
	EXPECT_EQ(child->ReadAt(nullptr, 20, buffer, 10), 0);
	EXPECT_EQ(child->ReadAt(nullptr, 21, buffer, 10), 0);
	EXPECT_EQ(child->ReadAt(nullptr, -1, buffer, 10), STATUS_BAD_VALUE);
	EXPECT_EQ(child->WriteAt(nullptr, 0, "x", 1), STATUS_NOT_ALLOWED);
	// Size() and Type() are those of the device, not of the partition.
	EXPECT_EQ(child->Size(), 64);

	// The child goes with the device and needs no delete of its own.
	gPartitions.Remove(device);
	delete device;
}


TEST_F(ScanTest, AnImageBootDeviceIsNotScanned)
{
	FakeFileSystem::Get().Register("img", [] {
		TestDirectory* root = new TestDirectory("img");
		root->AddDirectory("system");
		return root;
	});
	UseMaps({make_fake_map(0, "map", Constant(0.5f))});
	ASSERT_EQ(gBootVolume.SetBool("booted from image", true), STATUS_OK);

	MemoryDisk* disk = Disk(FakeFileSystem::Header("img") + "rest");
	add_partitions_for(disk, false, true);
	// The map would have claimed the device with 0.5, so zero scans mean that it was not asked to.
	EXPECT_EQ(fake_map(0)->scans, 0);
	ASSERT_EQ(Partitions().size(), 1u);
	boot::Partition* device = Partitions()[0];

	// Only the image module mounts it; while there is none, nothing does.
	EXPECT_EQ(device->Mount(nullptr, true), STATUS_ENTRY_NOT_FOUND);
	gImageBootFileSystemModule = &FakeFileSystem::Get().info;
	Directory* root = nullptr;
	EXPECT_EQ(device->Mount(&root, true), STATUS_OK);
	ASSERT_NE(root, nullptr);
	EXPECT_EQ(Volumes(), std::vector<std::string>{"img"});
	root->Release();
	// The pointer is global and has to be put back for whatever runs next in this process.
	gImageBootFileSystemModule = nullptr;
}


TEST_F(ScanTest, MountTriesEveryFileSystemWhateverItsPriority)
{
	FakeFileSystem::Get().Register("vol", [] {
		return new TestDirectory("vol");
	});
	FakeFileSystem::Get().priority = 0;
	UseMaps({});
	MemoryDisk* disk = Disk(FakeFileSystem::Header("vol"));
	add_partitions_for(disk, false);
	ASSERT_EQ(Partitions().size(), 1u);
	boot::Partition* partition = Partitions()[0];
	// The scan ignores a priority of 0 ...
	EXPECT_EQ(partition->Scan(true), STATUS_ENTRY_NOT_FOUND);
	// ... Mount does not ask.
	Directory* root;
	EXPECT_EQ(partition->Mount(&root), STATUS_OK);
	// One reference is the caller's and is released next; the other keeps the directory alive
	// after that.
	EXPECT_EQ(static_cast<TestDirectory*>(root)->References(), 2);
	root->Release();

	MemoryDisk* empty = Disk(std::string(64, '\0'));
	add_partitions_for(empty, false);
	// The second disk was added last, so back() is its partition. The variable root is not used
	// after this failure.
	EXPECT_EQ(Partitions().back()->Mount(&root), STATUS_ENTRY_NOT_FOUND);
}

}	// namespace
