// The root directory: volumes, links, listing.
#include "vfs_fixture.h"

#include "gpt/loader_object.h"

#include <string>
#include <vector>

using test::TestDirectory;

namespace {

// Exercises the root directory, which holds volumes and links by name. Tests add volumes through
// the fixture, then list them, look them up or walk over them as nodes, and compare reference
// counts to see who holds what. Lookups hand out a reference that the caller must release; walking
// with GetNextNode does not. Listing and walking need a cookie from Open, which has to be given
// back to Close.
class RootFileSystemTest : public test::VfsTest {
protected:
	std::vector<std::string> ListRoot()
	{
		std::vector<std::string> names;
		void* cookie;
		EXPECT_EQ(gRoot->Open(&cookie, kQueltOpenReadOnly), STATUS_OK);
		char name[64];
		while (gRoot->GetNextEntry(cookie, name, sizeof(name)) == STATUS_OK)
			names.push_back(name);
		EXPECT_EQ(gRoot->Close(cookie), STATUS_OK);
		return names;
	}
};


TEST_F(RootFileSystemTest, VolumesAreListedAndFoundByName)
{
	EXPECT_TRUE(gRoot->IsEmpty());
	TestDirectory* first = AddVolume("first");
	TestDirectory* second = AddVolume("second");
	EXPECT_FALSE(gRoot->IsEmpty());
	EXPECT_EQ(ListRoot(), (std::vector<std::string>{"first", "second"}));

	Node* found = gRoot->Lookup("second", true);
	EXPECT_EQ(found, second);
	// The root's reference and the one from the lookup.
	EXPECT_EQ(second->References(), 2);
	found->Release();
	EXPECT_EQ(gRoot->Lookup("third", true), nullptr);
	EXPECT_EQ(gRoot->Type(), kQueltTypeDirectory);
	EXPECT_EQ(first->References(), 1);
}


TEST_F(RootFileSystemTest, LinksComeFirstAndAreNotListed)
{
	TestDirectory* volume = AddVolume("boot");
	TestDirectory* other = AddVolume("other");
	// The link has the same name as the first volume but points to the other one, so the lookup
	// below shows which of them wins.
	EXPECT_EQ(gRoot->AddLink("boot", other), STATUS_OK);
	EXPECT_EQ(other->References(), 2);

	Node* found = gRoot->LookupDontTraverse("boot");
	EXPECT_EQ(found, other);
	found->Release();
	// "boot" appears once, and that is the volume.
	EXPECT_EQ(ListRoot(), (std::vector<std::string>{"boot", "other"}));
	EXPECT_EQ(volume->References(), 1);
}


TEST_F(RootFileSystemTest, NamesLongerThan31BytesCannotBeFound)
{
	std::string name31(31, 'n');
	// A different letter, so that neither name is a prefix of the other.
	std::string name32(32, 'm');
	AddVolume(name31);
	AddVolume(name32);
	Node* found = gRoot->Lookup(name31.c_str(), true);
	EXPECT_NE(found, nullptr);
	// EXPECT_NE lets the test go on after a failure, so null must be kept away from Release.
	if (found != nullptr)
		found->Release();
	EXPECT_EQ(gRoot->Lookup(name32.c_str(), true), nullptr);
	// Nor does the cut name pass for its own 31-byte prefix.
	EXPECT_EQ(gRoot->Lookup(name32.substr(0, 31).c_str(), true), nullptr);
}


TEST_F(RootFileSystemTest, NodesRewindAndPartitions)
{
	TestDirectory* volume = AddVolume("v");
	// A made-up address that is only stored and compared; nothing may dereference it.
	boot::Partition* partition = (boot::Partition*)0x1000;
	TestDirectory* mounted = new TestDirectory("m");
	EXPECT_EQ(gRoot->AddVolume(mounted, partition), STATUS_OK);
	mounted->Release();

	boot::Partition* found = nullptr;
	EXPECT_EQ(gRoot->GetPartitionFor(mounted, &found), STATUS_OK);
	EXPECT_EQ(found, partition);
	EXPECT_EQ(gRoot->GetPartitionFor(volume, &found), STATUS_OK);
	// A volume added without a partition is still found: success with null, unlike the stranger's
	// error. `found` held the other partition before, so the null was really written.
	EXPECT_EQ(found, nullptr);
	TestDirectory stranger("s");
	EXPECT_EQ(gRoot->GetPartitionFor(&stranger, &found),
		STATUS_ENTRY_NOT_FOUND);

	void* cookie;
	ASSERT_EQ(gRoot->Open(&cookie, kQueltOpenReadOnly), STATUS_OK);
	Node* node;
	EXPECT_EQ(gRoot->GetNextNode(cookie, &node), STATUS_OK);
	EXPECT_EQ(node, volume);
	// Handed out without a reference.
	EXPECT_EQ(volume->References(), 1);
	EXPECT_EQ(gRoot->GetNextNode(cookie, &node), STATUS_OK);
	EXPECT_EQ(node, mounted);
	EXPECT_EQ(gRoot->GetNextNode(cookie, &node), STATUS_ENTRY_NOT_FOUND);
	// Rewinding makes the same cookie usable again after the end was reached.
	EXPECT_EQ(gRoot->Rewind(cookie), STATUS_OK);
	EXPECT_EQ(gRoot->GetNextNode(cookie, &node), STATUS_OK);
	EXPECT_EQ(node, volume);
	gRoot->Close(cookie);
}


TEST_F(RootFileSystemTest, DestructorReleasesVolumesAndLinks)
{
	TestDirectory* volume = new TestDirectory("v");
	TestDirectory* target = new TestDirectory("t");
	{
		// A root of its own instead of gRoot, so that the test can destroy it and look at the
		// counts afterwards.
		RootFileSystem* root = test::new_loader_object<RootFileSystem>();
		root->AddVolume(volume, nullptr);
		root->AddLink("l", target);
		EXPECT_EQ(volume->References(), 2);
		EXPECT_EQ(target->References(), 2);
		// The last reference: the destructor runs and gives back one reference on each node, 2 to
		// 1.
		root->Release();
	}
	EXPECT_EQ(volume->References(), 1);
	EXPECT_EQ(target->References(), 1);
	volume->Release();
	target->Release();
}

}	// namespace
