// The boot volume object: root, system directory, the not-packaged case.
#include "vfs_fixture.h"

#include <boot/volume/BootVolume.h>

using test::TestDirectory;

namespace {

// Adds nothing to the shared fixture and just gives these tests their suite name.
class BootVolumeTest : public test::VfsTest {};


TEST_F(BootVolumeTest, ANullRootIsRefused)
{
	BootVolume volume;
	EXPECT_EQ(volume.SetTo(nullptr), STATUS_BAD_VALUE);
	EXPECT_FALSE(volume.IsValid());
}


TEST_F(BootVolumeTest, WithoutASystemDirectoryTheVolumeStaysEmpty)
{
	TestDirectory* root = new TestDirectory("root");
	// An entry of the right name but the wrong kind is treated like a missing one, which the bare
	// directory covers.
	root->AddFile("system", "not a directory");
	TestDirectory* bare = new TestDirectory("bare");
	BootVolume volume;
	EXPECT_EQ(volume.SetTo(root), STATUS_ENTRY_NOT_FOUND);
	EXPECT_EQ(volume.RootDirectory(), nullptr);
	EXPECT_EQ(volume.SystemDirectory(), nullptr);
	// The one reference left is the test's own, so the failed SetTo() kept none.
	EXPECT_EQ(root->References(), 1);
	EXPECT_EQ(volume.SetTo(bare), STATUS_ENTRY_NOT_FOUND);
	EXPECT_EQ(bare->References(), 1);
	root->Release();
	bare->Release();
}


TEST_F(BootVolumeTest, AVolumeWithASystemDirectoryIsNotPackaged)
{
	TestDirectory* root = new TestDirectory("root");
	TestDirectory* system = root->AddDirectory("system", 5);
	// A packages directory alone does not make the volume packaged.
	system->AddDirectory("packages");
	{
		BootVolume volume;
		ASSERT_EQ(volume.SetTo(root), STATUS_OK);
		EXPECT_TRUE(volume.IsValid());
		EXPECT_EQ(volume.RootDirectory(), root);
		EXPECT_EQ(volume.SystemDirectory(), system);
		EXPECT_FALSE(volume.IsPackaged());
		EXPECT_EQ(volume.GetPackageVolumeInfo(), nullptr);
		// One reference is the test's and one the volume's.
		EXPECT_EQ(root->References(), 2);
		EXPECT_EQ(system->References(), 2);

		// Setting it again drops what it held first.
		ASSERT_EQ(volume.SetTo(root), STATUS_OK);
		// Still 2 and not 3, so the second call did not leak the first call's reference.
		EXPECT_EQ(root->References(), 2);
		EXPECT_EQ(system->References(), 2);
	}
	// The destructor unsets.
	EXPECT_EQ(root->References(), 1);
	// The remaining reference is not the test's, so only root is released below.
	EXPECT_EQ(system->References(), 1);
	root->Release();
}


TEST_F(BootVolumeTest, TheSystemDirectoryMayBeALink)
{
	TestDirectory* root = AddVolume("vol");
	TestDirectory* real = root->AddDirectory("real_system", 6);
	root->AddLink("system", "real_system");
	BootVolume volume;
	ASSERT_EQ(volume.SetTo(root), STATUS_OK);
	// The volume holds the directory the link leads to, not the link.
	EXPECT_EQ(volume.SystemDirectory(), real);
	volume.Unset();
	EXPECT_FALSE(volume.IsValid());
	// Unset() gave back the volume's reference to the link's target.
	EXPECT_EQ(real->References(), 1);
}

}	// namespace
