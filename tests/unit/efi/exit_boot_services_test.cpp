// Leaving the boot services over fake firmware whose memory map changes a
// given number of times before ExitBootServices accepts the key.
#include <gtest/gtest.h>

#include <cstring>

#include "../../../src/system/boot/platform/efi/exit_boot_services.cpp"

namespace {

// The tests run exit_boot_services() against two fake firmware calls that share the state in
// sFirmware: the map call hands out the current key, and the exit call accepts only that key.
// SetUp() resets this state and fetches a first map, as a loader does before it leaves. Each test
// then sets how the firmware misbehaves, calls Exit() and checks the status, the call counts and
// the map left in fMap.
struct FakeFirmware {
	UINTN currentKey = 100;
	// How many ExitBootServices calls the map changes under.
	int changesLeft = 0;
	int exitCalls = 0;
	int mapCalls = 0;
	EFI_STATUS mapResult = EFI_SUCCESS;
	UINTN mapSize = 3 * 48;
};

FakeFirmware sFirmware;
EFI_HANDLE const kImageHandle = (EFI_HANDLE)0x1234;


EFI_STATUS EFIAPI
fake_get_memory_map(UINTN* size, EFI_MEMORY_DESCRIPTOR* map, UINTN* key,
	UINTN* descriptorSize, UINT32* descriptorVersion)
{
	sFirmware.mapCalls++;
	if (sFirmware.mapResult != EFI_SUCCESS)
		return sFirmware.mapResult;
	// The size is the buffer's capacity on entry and the map's size on return. When the map does
	// not fit, only the needed size is written; map and key stay as they were.
	if (*size < sFirmware.mapSize) {
		*size = sFirmware.mapSize;
		return EFI_BUFFER_TOO_SMALL;
	}
	*size = sFirmware.mapSize;
	// Each descriptor records the key of the map it belongs to.
	for (UINTN i = 0; i < sFirmware.mapSize / 48; i++) {
		EFI_MEMORY_DESCRIPTOR* descriptor
			= (EFI_MEMORY_DESCRIPTOR*)((uint8*)map + i * 48);
		descriptor->Type = EfiConventionalMemory;
		descriptor->PhysicalStart = sFirmware.currentKey;
	}
	*key = sFirmware.currentKey;
	*descriptorSize = 48;
	*descriptorVersion = 1;
	return EFI_SUCCESS;
}


EFI_STATUS EFIAPI
fake_exit_boot_services(EFI_HANDLE image, UINTN key)
{
	sFirmware.exitCalls++;
	if (image != kImageHandle)
		return EFI_INVALID_PARAMETER;
	// A pending change refuses the call whatever the key is, and moves the key on. With one
	// change, key 100 is refused, the next fetch returns 101, and the second call accepts it.
	if (sFirmware.changesLeft > 0) {
		// Something allocated memory since the map was fetched.
		sFirmware.changesLeft--;
		sFirmware.currentKey++;
		return EFI_INVALID_PARAMETER;
	}
	return key == sFirmware.currentKey ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}


class ExitBootServicesTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		sFirmware = FakeFirmware();
		memset(&fServices, 0, sizeof(fServices));
		fServices.GetMemoryMap = fake_get_memory_map;
		fServices.ExitBootServices = fake_exit_boot_services;

		memset(fBuffer, 0, sizeof(fBuffer));
		fMap.descriptors = (EFI_MEMORY_DESCRIPTOR*)fBuffer;
		fMap.size = sizeof(fBuffer);
		ASSERT_EQ(fake_get_memory_map(&fMap.size, fMap.descriptors,
			&fMap.key, &fMap.descriptorSize, &fMap.descriptorVersion),
			EFI_SUCCESS);
		// The fetch above is not counted, so mapCalls holds only the fetches made by
		// exit_boot_services().
		sFirmware.mapCalls = 0;
	}

	EFI_STATUS Exit()
	{
		// fMap.size has shrunk to the map's 144 bytes by now, so the capacity of 288 bytes is
		// passed on its own.
		return exit_boot_services(&fServices, kImageHandle, fMap,
			sizeof(fBuffer));
	}

	EFI_BOOT_SERVICES fServices;
	uint8 fBuffer[6 * 48];
	efi_memory_map fMap = {};
};


TEST_F(ExitBootServicesTest, StaleKeyFetchesTheMapAgain)
{
	struct {
		int changes;
		int exitCalls;
	} cases[] = {
		{ 0, 1 },
		{ 1, 2 },
		{ 3, 4 },
		{ (int)kExitBootServicesTries - 1, (int)kExitBootServicesTries },
	};
	for (const auto& testCase : cases) {
		// Key and counters carry over from the previous case unless they are reset here.
		SetUp();
		sFirmware.changesLeft = testCase.changes;
		EXPECT_EQ(Exit(), EFI_SUCCESS) << testCase.changes;
		EXPECT_EQ(sFirmware.exitCalls, testCase.exitCalls);
		// The first try uses the map from SetUp(), so three changes take four exit calls but three
		// fetches, and end with key 103.
		EXPECT_EQ(sFirmware.mapCalls, testCase.exitCalls - 1);
		// The ranges are made from the map the firmware accepted.
		EXPECT_EQ(fMap.key, sFirmware.currentKey);
		// Catches a new key stored beside old descriptors.
		EXPECT_EQ(fMap.descriptors->PhysicalStart, sFirmware.currentKey);
		EXPECT_EQ(fMap.size, 3 * 48u);
	}
}


TEST_F(ExitBootServicesTest, AMapThatNeverSettlesEndsTheTries)
{
	sFirmware.changesLeft = 1000;
	EXPECT_EQ(Exit(), EFI_INVALID_PARAMETER);
	EXPECT_EQ(sFirmware.exitCalls, (int)kExitBootServicesTries);
}


TEST_F(ExitBootServicesTest, FailedRefetchIsReported)
{
	sFirmware.changesLeft = 1;
	// The map outgrew the buffer.
	sFirmware.mapSize = 7 * 48;
	// The 336 bytes needed exceed the 288 available. The status of the fetch is returned, and no
	// second exit call follows with the stale key.
	EXPECT_EQ(Exit(), EFI_BUFFER_TOO_SMALL);
	EXPECT_EQ(sFirmware.exitCalls, 1);

	// This must come before mapResult is set, because SetUp() asserts that its own fetch succeeds.
	SetUp();
	sFirmware.changesLeft = 1;
	sFirmware.mapResult = EFI_DEVICE_ERROR;
	EXPECT_EQ(Exit(), EFI_DEVICE_ERROR);
	EXPECT_EQ(sFirmware.exitCalls, 1);
}

}	// namespace
