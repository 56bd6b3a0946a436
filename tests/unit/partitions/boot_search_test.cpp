// The boot volume search, mounting the other volumes and registering the
// chosen one, over image files offered by the host platform.
#include "fake_modules.h"

#include <boot/volume/BootVolume.h>
#include <boot/platform.h>

#include "gpt/gpt_image.h"

using test::FakeFileSystem;
using test::ImageFiles;
using test::TestDirectory;

namespace {

class BootSearchTest : public test::ScanTest {
protected:
	void SetUp() override
	{
		test::ScanTest::SetUp();
		// The real partition maps, the test file system.
		FakeFileSystem::Get().Register("nosys", [] {
			return new TestDirectory("nosys");
		});
		FakeFileSystem::Get().Register("bootable", [] {
			TestDirectory* root = new TestDirectory("bootable");
			root->AddDirectory("system", 3)->AddFile("kernel", "k", 4);
			return root;
		});
		FakeFileSystem::Get().Register("other", [] {
			TestDirectory* root = new TestDirectory("other");
			root->AddDirectory("system", 3);
			return root;
		});
	}

	void TearDown() override
	{
		host_devices_clear();
		test::ScanTest::TearDown();
	}

	const char* Bare(const std::string& name, const std::string& tag)
	{
		return fImages.Make(name + ".img", 64 * 1024,
			{{0, FakeFileSystem::Header(tag)}});
	}

	ImageFiles fImages;
};


TEST_F(BootSearchTest, TheFirstDeviceWithASystemDirectoryBoots)
{
	ASSERT_EQ(host_devices_add_image(Bare("a", "nosys")), 0);
	ASSERT_EQ(host_devices_add_image(Bare("b", "bootable")), 1);
	BootVolume volume;
	ASSERT_EQ(get_boot_file_system(&fArgs, volume), STATUS_OK);
	char name[32];
	volume.RootDirectory()->GetName(name, sizeof(name));
	EXPECT_STREQ(name, "bootable");
	// The first device's volume was mounted on the way.
	EXPECT_EQ(Volumes(), (std::vector<std::string>{"nosys", "bootable"}));
}


TEST_F(BootSearchTest, FailedCandidatesAreDeletedTheNextOneBoots)
{
	// An MBR: a partition without a file system, then a bootable one.
	const char* image = fImages.Make("mbr.img", 256 * 1024, {
		{0, test::mbr({{0x83, 64, 64}, {0x83, 128, 128}})},
		{128 * 512, FakeFileSystem::Header("bootable")}});
	ASSERT_EQ(host_devices_add_image(image), 0);
	BootVolume volume;
	ASSERT_EQ(get_boot_file_system(&fArgs, volume), STATUS_OK);

	boot::Partition* partition;
	ASSERT_EQ(gRoot->GetPartitionFor(volume.RootDirectory(), &partition),
		STATUS_OK);
	EXPECT_EQ(partition->offset, 128 * 512);
	// The first candidate is gone; the boot partition is in gPartitions.
	std::vector<boot::Partition*> partitions = Partitions();
	ASSERT_EQ(partitions.size(), 1u);
	EXPECT_EQ(partitions[0], partition);
}


TEST_F(BootSearchTest, CandidatesBehindTheBootVolumeAreMountedLater)
{
	const char* image = fImages.Make("mbr.img", 256 * 1024, {
		{0, test::mbr({{0x83, 64, 64}, {0x83, 128, 128}})},
		{64 * 512, FakeFileSystem::Header("bootable")},
		{128 * 512, FakeFileSystem::Header("other")}});
	ASSERT_EQ(host_devices_add_image(image), 0);
	BootVolume volume;
	ASSERT_EQ(get_boot_file_system(&fArgs, volume), STATUS_OK);
	EXPECT_EQ(Volumes(), std::vector<std::string>{"bootable"});
	// Not tried, but kept for mount_file_systems.
	EXPECT_EQ(Partitions().size(), 2u);
	EXPECT_EQ(mount_file_systems(&fArgs), STATUS_OK);
	EXPECT_EQ(Volumes(), (std::vector<std::string>{"bootable", "other"}));
}


TEST_F(BootSearchTest, NoDeviceNoBootVolume)
{
	BootVolume volume;
	EXPECT_EQ(get_boot_file_system(&fArgs, volume), STATUS_ENTRY_NOT_FOUND);
	EXPECT_EQ(mount_file_systems(&fArgs), STATUS_ENTRY_NOT_FOUND);

	ASSERT_EQ(host_devices_add_image(Bare("a", "nosys")), 0);
	BootVolume second;
	EXPECT_EQ(get_boot_file_system(&fArgs, second), STATUS_ERROR);
	EXPECT_FALSE(second.IsValid());
}


TEST_F(BootSearchTest, ScannedDevicesDoNotGiveTheirVolumesTwice)
{
	// Both devices are scanned by the search and their volumes mounted;
	// mount_file_systems used to scan them again and mount each twice.
	ASSERT_EQ(host_devices_add_image(Bare("a", "nosys")), 0);
	const char* mbrImage = fImages.Make("mbr.img", 256 * 1024, {
		{0, test::mbr({{0x83, 64, 64}})},
		{64 * 512, FakeFileSystem::Header("nosys")}});
	ASSERT_EQ(host_devices_add_image(mbrImage), 1);
	BootVolume volume;
	EXPECT_EQ(get_boot_file_system(&fArgs, volume), STATUS_ERROR);
	EXPECT_EQ(Volumes(), (std::vector<std::string>{"nosys", "nosys"}));

	EXPECT_EQ(mount_file_systems(&fArgs), STATUS_OK);
	EXPECT_EQ(Volumes(), (std::vector<std::string>{"nosys", "nosys"}));
	EXPECT_EQ(FakeFileSystem::Get().mounts, 2);
	// And a second call changes nothing either.
	EXPECT_EQ(mount_file_systems(&fArgs), STATUS_OK);
	EXPECT_EQ(FakeFileSystem::Get().mounts, 2);
}


TEST_F(BootSearchTest, DevicesAfterTheBootDeviceAreMountedOnce)
{
	ASSERT_EQ(host_devices_add_image(Bare("a", "bootable")), 0);
	ASSERT_EQ(host_devices_add_image(Bare("b", "other")), 1);
	BootVolume volume;
	ASSERT_EQ(get_boot_file_system(&fArgs, volume), STATUS_OK);
	EXPECT_EQ(Volumes(), std::vector<std::string>{"bootable"});
	EXPECT_EQ(mount_file_systems(&fArgs), STATUS_OK);
	EXPECT_EQ(Volumes(), (std::vector<std::string>{"bootable", "other"}));
	EXPECT_EQ(FakeFileSystem::Get().mounts, 2);
}


TEST_F(BootSearchTest, MountingWithoutABootSearch)
{
	ASSERT_EQ(host_devices_add_image(Bare("a", "nosys")), 0);
	ASSERT_EQ(platform_add_boot_device(&fArgs, &gBootDevices), STATUS_OK);
	EXPECT_EQ(mount_file_systems(&fArgs), STATUS_OK);
	EXPECT_EQ(Volumes(), std::vector<std::string>{"nosys"});
}


TEST_F(BootSearchTest, NestedMapsAreNotScannedAgain)
{
	// A GPT partition that holds a GPT of its own: the boot search scans
	// both levels; mounting must not scan the inner map once more and
	// mount its volume a second time.
	test::GptImage inner(500);
	inner.SetEntry(0, {test::kLinuxDataGUID, 100, 149, u"inner"});
	inner.Write();
	test::GptImage outer(1024);
	outer.SetEntry(0, {test::kYeoGUID, 40, 59, u"boot"});
	outer.SetEntry(1, {test::kLinuxDataGUID, 200, 699, u"container"});
	outer.Write();
	std::string data(outer.data.begin(), outer.data.end());
	data.replace(200 * 512, inner.data.size(),
		std::string(inner.data.begin(), inner.data.end()));
	data.replace(40 * 512, 16, FakeFileSystem::Header("bootable"));
	data.replace(300 * 512, 16, FakeFileSystem::Header("other"));
	ASSERT_EQ(host_devices_add_image(
		fImages.Make("nested.img", data.size(), {{0, data}})), 0);

	BootVolume volume;
	ASSERT_EQ(get_boot_file_system(&fArgs, volume), STATUS_OK);
	EXPECT_EQ(Volumes(), std::vector<std::string>{"bootable"});
	EXPECT_EQ(mount_file_systems(&fArgs), STATUS_OK);
	EXPECT_EQ(Volumes(), (std::vector<std::string>{"bootable", "other"}));
	EXPECT_EQ(FakeFileSystem::Get().mounts, 2);
}


TEST_F(BootSearchTest, PartitionsBelowAMapStayNoMapsWhenMounted)
{
	// Two GPT partitions whose first sector carries the 0x55AA signature:
	// one holds an MBR with a volume inside, the other only the boot
	// sector of a FAT volume (as mkfs.fat writes it: no table entries).
	// The boot search drops the whole device; mounting the rest must not
	// take either for a whole disk with an Intel map.
	test::GptImage gpt(1024);
	gpt.SetEntry(0, {test::kYeoGUID, 40, 59, u"boot"});
	gpt.SetEntry(1, {test::kLinuxDataGUID, 200, 399, u"mbr inside"});
	gpt.SetEntry(2, {test::kLinuxDataGUID, 400, 499, u"esp"});
	gpt.Write();
	std::string data(gpt.data.begin(), gpt.data.end());
	data.replace(40 * 512, 16, FakeFileSystem::Header("bootable"));
	data.replace(200 * 512, 512, test::mbr({{0x83, 64, 64}}));
	data.replace(264 * 512, 16, FakeFileSystem::Header("other"));
	data.replace(400 * 512, 512, test::mbr({}));
	ASSERT_EQ(host_devices_add_image(
		fImages.Make("gpt.img", data.size(), {{0, data}})), 0);

	BootVolume volume;
	ASSERT_EQ(get_boot_file_system(&fArgs, volume), STATUS_OK);
	EXPECT_EQ(mount_file_systems(&fArgs), STATUS_OK);
	EXPECT_EQ(Volumes(), std::vector<std::string>{"bootable"});
	for (boot::Partition* partition : Partitions()) {
		EXPECT_FALSE(partition->IsPartitioningSystem()) << partition->offset;
		EXPECT_EQ(partition->offset, 40 * 512);
	}
}


TEST_F(BootSearchTest, RegisteringTheBootVolume)
{
	const char* image = fImages.Make("mbr.img", 256 * 1024, {
		{0, test::mbr({{0x83, 128, 128}})},
		{128 * 512, FakeFileSystem::Header("bootable")}});
	ASSERT_EQ(host_devices_add_image(image), 0);
	BootVolume volume;
	ASSERT_EQ(get_boot_file_system(&fArgs, volume), STATUS_OK);
	EXPECT_EQ(quelt_open("/boot/system/kernel", kQueltOpenReadOnly), -1);

	ASSERT_EQ(register_boot_file_system(volume), STATUS_OK);
	EXPECT_EQ(gBootVolume.GetInt64("partition offset", -1), 128 * 512);
	EXPECT_EQ(gBootVolume.GetInt32("boot method", -1), 0);
	const void* data;
	int32 size;
	ASSERT_EQ(gBootVolume.FindData("disk identifier", kTypeRaw, &data, &size),
		STATUS_OK);
	EXPECT_EQ(size, 79);
	bool packaged = true;
	EXPECT_NE(gBootVolume.FindBool("packaged", &packaged), STATUS_OK);

	// /boot reaches the volume whatever its name; the name still works.
	int fd = quelt_open("/boot/system/kernel", kQueltOpenReadOnly);
	ASSERT_GE(fd, 0);
	EXPECT_EQ(get_node_from(fd)->Inode(), 4u);
	quelt_close(fd);
	fd = quelt_open("/bootable/system/kernel", kQueltOpenReadOnly);
	EXPECT_GE(fd, 0);
	quelt_close(fd);
}


TEST_F(BootSearchTest, RegisteringAVolumeThatIsNotInTheRoot)
{
	TestDirectory* root = new TestDirectory("loose");
	root->AddDirectory("system");
	BootVolume volume;
	ASSERT_EQ(volume.SetTo(root), STATUS_OK);
	host_platform_clear_output();
	EXPECT_EQ(register_boot_file_system(volume), STATUS_ENTRY_NOT_FOUND);
	EXPECT_NE(strstr(host_platform_log_text(nullptr),
		"register_boot_file_system(): could not locate boot volume in "
		"root!\n"), nullptr);
	volume.Unset();
	root->Release();
}

}	// namespace
