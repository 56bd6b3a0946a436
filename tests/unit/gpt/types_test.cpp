// Names of GPT partition types, looked up by their on-disk bytes.
#include <gtest/gtest.h>

#include <cstring>

#include <partitioning_systems/gpt_types.h>

#include "gpt/gpt_image.h"


namespace {

guid_t
guid_from(const char* text)
{
	std::vector<uint8_t> bytes = test::guid_bytes(text);
	guid_t guid;
	memcpy(&guid, bytes.data(), sizeof(guid));
	return guid;
}

struct TypeCase {
	const char* guid;
	const char* name;
};

const TypeCase kCases[] = {
	{"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI system data"},
	{"21686148-6449-6E6F-744E-656564454649", "BIOS boot data"},
	{"024DEE41-33E7-11D3-9D69-0008C781F39F", "MBR partition nest"},
	{"59465331-3BA3-10F1-802A-5175656C7421", "Yeo File System"},
	{"0FC63DAF-8483-4772-8E79-3D69D8477DE4", "Linux data"},
	{"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux swap"},
	{"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Windows data"},
	{"48465300-0000-11AA-AA11-00306543ECAC", "Apple data (HFS+)"},
	{"6A898CC3-1DD2-11B2-99A6-080020736631", "Solaris data (ZFS)"},
	// Lower-case text is the same GUID.
	{"0fc63daf-8483-4772-8e79-3d69d8477de4", "Linux data"},
};

}	// namespace


TEST(GptTypes, KnownTypes)
{
	for (const TypeCase& c : kCases) {
		const char* name = get_partition_type(guid_from(c.guid));
		ASSERT_NE(name, nullptr) << c.guid;
		EXPECT_STREQ(name, c.name) << c.guid;
	}
}


TEST(GptTypes, UnknownAndEmptyTypesHaveNoName)
{
	EXPECT_EQ(get_partition_type(guid_from(test::kUnknownGUID)), nullptr);
	EXPECT_EQ(get_partition_type(kEmptyGUID), nullptr);
	// The same bytes with the first group's byte order swapped are another
	// GUID: the comparison is by the on-disk bytes.
	EXPECT_EQ(get_partition_type(guid_from(
		"AF3DC60F-8384-7247-8E79-3D69D8477DE4")), nullptr);
}


TEST(GptTypes, GuidText)
{
	char text[kGUIDStringLength];
	guid_to_string(guid_from(test::kEfiSystemGUID), text, sizeof(text));
	EXPECT_STREQ(text, "c12a7328-f81f-11d2-ba4b-00a0c93ec93b");
}
