// The boot sequence of main() with scripted steps: this binary links the
// weak loader object, so the functions defined here replace the real boot
// volume search, menu, kernel loader and so on.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <string.h>

#include <boot/volume/BootVolume.h>
#include <boot/message/KMessage.h>
#include <boot/volume/PathBlocklist.h>
#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <boot/stage2.h>
#include <boot/vfs/vfs.h>
#include <host_platform.h>
#include <quelt_names.h>


namespace {

// Lives in the loader heap like every loader object: a started kernel
// abandons the heap with whatever is still in it.
class FakeDirectory : public Directory {
public:
	static void* operator new(size_t size) { return quelt_malloc(size); }
	static void operator delete(void* pointer) { quelt_free(pointer); }

	Node* LookupDontTraverse(const char* name) override
	{
		// Only "system" exists, in this directory and in those it returns. Each lookup makes a new
		// object and hands its reference to the caller.
		if (strcmp(name, "system") != 0)
			return nullptr;
		return new FakeDirectory;
	}
	status_t GetNextEntry(void*, char*, size_t) override
		{ return STATUS_ENTRY_NOT_FOUND; }
	status_t GetNextNode(void*, Node**) override
		{ return STATUS_ENTRY_NOT_FOUND; }
	status_t Rewind(void*) override { return STATUS_OK; }
	bool IsEmpty() override { return true; }
	status_t GetName(char* buffer, size_t size) const override
	{
		snprintf(buffer, size, "fake");
		return STATUS_OK;
	}
};

// The first group says how the steps behave, the second records what main() did with them. The
// defaults describe a boot that finds its volume and starts the kernel without a menu.
struct Script {
	bool bootVolumeFound = true;
	status_t mountResult = STATUS_OK;
	// Each load_kernel() call takes one result from the front; once the queue is empty, loading
	// succeeds.
	std::deque<status_t> kernelResults;
	// Each user_menu() call takes one choice; once the queue is empty, the menu is left without
	// selecting a volume.
	std::deque<bool> menuSelects;
	status_t menuResult = STATUS_OK;
	bool microcode = false;

	int mounts = 0;
	int menus = 0;
	int settingsReads = 0;
	int kernelLoads = 0;
	// Each step adds its name and a space, so comparing one string checks the order of the steps
	// and how often each ran.
	std::string trace;
};

Script sScript;

// ASSERT_EQ can only be used in a function returning void. When it fails it leaves just this
// helper, and the calling step carries on.
void
select_volume(BootVolume& volume)
{
	FakeDirectory* root = new FakeDirectory;
	ASSERT_EQ(volume.SetTo(root), STATUS_OK);
	root->Release();
}

}	// namespace


// The scripted steps.

status_t
get_boot_file_system(stage2_args*, BootVolume& volume)
{
	// Recorded before the result is decided, so a failed search shows in the trace too.
	sScript.trace += "boot_fs ";
	if (!sScript.bootVolumeFound)
		return STATUS_ENTRY_NOT_FOUND;
	select_volume(volume);
	return STATUS_OK;
}


status_t
mount_file_systems(stage2_args*)
{
	sScript.trace += "mount ";
	sScript.mounts++;
	return sScript.mountResult;
}


status_t
user_menu(BootVolume& volume, PathBlocklist&)
{
	sScript.trace += "menu ";
	sScript.menus++;
	bool select = false;
	if (!sScript.menuSelects.empty()) {
		select = sScript.menuSelects.front();
		sScript.menuSelects.pop_front();
	}
	// A volume that is already valid stays as it is, as when the menu option is set and the search
	// found one. The choice is taken from the queue all the same.
	if (select && !volume.IsValid())
		select_volume(volume);
	return sScript.menuResult;
}


status_t
load_driver_settings(stage2_args*, Directory*)
{
	sScript.trace += "settings ";
	sScript.settingsReads++;
	return STATUS_OK;
}


status_t
load_kernel(stage2_args*, BootVolume& volume)
{
	// Holds for every test: main() must not get here without a volume, whether from the search or
	// from the menu.
	EXPECT_TRUE(volume.IsValid());
	sScript.trace += "kernel ";
	sScript.kernelLoads++;
	status_t result = STATUS_OK;
	if (!sScript.kernelResults.empty()) {
		result = sScript.kernelResults.front();
		sScript.kernelResults.pop_front();
	}
	return result;
}


status_t
load_modules(stage2_args*, BootVolume&)
{
	sScript.trace += "modules ";
	return STATUS_OK;
}


status_t
register_boot_file_system(BootVolume&)
{
	sScript.trace += "register ";
	// Gives gBootVolume content, which BootVolumeMessageIsCopiedAligned then looks for in the
	// kernel_args.
	int64 offset = 0x100000;
	return gBootVolume.SetData("partition offset", kTypeInt64,
		&offset, sizeof(offset));
}


void
platform_load_ucode(BootVolume&)
{
	sScript.trace += "ucode ";
	// Read into a local because the field is packed and EXPECT_EQ binds references. It must be
	// null at this point in every run, even after a test that set it.
	void* ucode = gKernelArgs.ucode_data;
	EXPECT_EQ(ucode, nullptr);
	if (sScript.microcode) {
		// Static, because the pointer is kept in gKernelArgs after this function returns.
		static uint8 update[16];
		gKernelArgs.ucode_data = update;
		gKernelArgs.ucode_data_size = sizeof(update);
	}
}


// The array itself is aligned, so the starting offset of 1 makes the first address handed out odd.
// SetUp() doesn't reset the offset: tests running in one process share these 4096 bytes, and a
// request that no longer fits gets nullptr.
static uint8 sUnalignedArena[4096] __attribute__((aligned(8)));
static size_t sUnalignedUsed = 1;

void*
kernel_args_malloc(size_t size, uint8)
{
	// Hands out addresses that are never 8-byte aligned.
	if (sUnalignedUsed + size > sizeof(sUnalignedArena))
		return nullptr;
	void* address = sUnalignedArena + sUnalignedUsed;
	sUnalignedUsed += size + 8;
	return address;
}


namespace {

class BootSequence : public ::testing::Test {
protected:
	void SetUp() override
	{
		// The script and the options are global and would otherwise carry over, such as a trace or
		// a menu option from the test before.
		sScript = Script();
		host_platform_set_boot_options(0);
	}

	// The result tells how main() ended: by starting a kernel or by returning to the platform.
	host_main_result Run() { return host_platform_run_main(nullptr); }

	std::string Console()
	{
		size_t length;
		const char* text = host_platform_console_text(&length);
		return std::string(text, length);
	}

	std::string Log()
	{
		size_t length;
		const char* text = host_platform_log_text(&length);
		return std::string(text, length);
	}
};

}	// namespace


// The plain path: a found volume needs no scan of the other file systems, so neither mount nor
// menu appears in the trace.
TEST_F(BootSequence, FoundVolumeBootsWithoutMenu)
{
	EXPECT_EQ(Run(), kHostKernelStarted);
	EXPECT_EQ(sScript.trace,
		"boot_fs settings kernel register modules ucode ");
	EXPECT_EQ(sScript.mounts, 0);
	EXPECT_EQ(host_platform_menu_runs(), 0);
	EXPECT_TRUE(host_platform_logo_shown());
	EXPECT_NE(Log().find("Welcome to the Quelt boot loader!\n"),
		std::string::npos);
	EXPECT_NE(Log().find("maximum boot loader heap usage: "),
		std::string::npos);

	const kernel_args* args = host_platform_started_kernel_args();
	ASSERT_NE(args, nullptr);
	// Packed fields: read into locals before comparing.
	uint32 version = args->args_version, size = args->args_size;
	uint32 savePrevious = args->save_previous_syslog;
	uint8 keepDebug = args->keep_debug_syslog;
	EXPECT_EQ(version, 1u);
	EXPECT_EQ(size, 3732u);
	EXPECT_EQ(keepDebug, 1);
	EXPECT_EQ(savePrevious, 1u);
}


// kernel_args_malloc() above returns an odd address for the first request, so alignment can't be
// left to the allocator.
TEST_F(BootSequence, BootVolumeMessageIsCopiedAligned)
{
	ASSERT_EQ(Run(), kHostKernelStarted);
	const kernel_args* args = host_platform_started_kernel_args();
	ASSERT_NE(args, nullptr);
	void* message = args->boot_volume;
	uint32 messageSize = args->boot_volume_size;
	ASSERT_NE(message, nullptr);
	EXPECT_EQ((addr_t)message % 8, 0u);
	// Fatal on a mismatch, because the memcmp below reads messageSize bytes from both buffers.
	ASSERT_EQ(messageSize, (uint32)gBootVolume.ContentSize());
	EXPECT_GT(messageSize, 28u);
	EXPECT_EQ(memcmp(message, gBootVolume.Buffer(), messageSize), 0);
}


TEST_F(BootSequence, MicrocodeAnnouncesTheFullRecord)
{
	sScript.microcode = true;
	ASSERT_EQ(Run(), kHostKernelStarted);
	uint32 size = host_platform_started_kernel_args()->args_size;
	// 12 bytes more than the 3732 announced when there is no microcode.
	EXPECT_EQ(size, 3744u);
}


// The option brings up the menu, and the mount before it, although the search succeeded. No choice
// is scripted, so the kernel comes from the volume already found.
TEST_F(BootSequence, MenuOptionShowsMenuForFoundVolume)
{
	host_platform_set_boot_options(kBootOptionMenu);
	EXPECT_EQ(Run(), kHostKernelStarted);
	EXPECT_EQ(sScript.trace,
		"boot_fs mount menu settings kernel register modules ucode ");
	EXPECT_EQ(Console().find("no boot path found"), std::string::npos);
}


TEST_F(BootSequence, DebugOutputOptionKeepsTextScreen)
{
	host_platform_set_boot_options(kBootOptionDebugOutput);
	EXPECT_EQ(Run(), kHostKernelStarted);
	EXPECT_FALSE(host_platform_logo_shown());
}


TEST_F(BootSequence, MissingVolumeScansAndShowsMenu)
{
	sScript.bootVolumeFound = false;
	// This choice makes user_menu() supply the volume that the search didn't.
	sScript.menuSelects = {true};
	EXPECT_EQ(Run(), kHostKernelStarted);
	EXPECT_EQ(sScript.trace,
		"boot_fs mount menu settings kernel register modules ucode ");
	EXPECT_NE(Console().find("\tno boot path found, scan for all "
		"partitions...\n"), std::string::npos);
}


// A failed mount is reported but doesn't end the boot here. The menu still runs, and main()
// returns only because no volume is chosen in it.
TEST_F(BootSequence, FailedMountBeforeMenuIsReportedAndMenuStillShown)
{
	sScript.bootVolumeFound = false;
	sScript.mountResult = STATUS_ENTRY_NOT_FOUND;
	EXPECT_EQ(Run(), kHostMainReturned);
	EXPECT_EQ(sScript.menus, 1);
	EXPECT_NE(Console().find("Could not locate any supported boot "
		"devices!\n"), std::string::npos);
}


TEST_F(BootSequence, MenuWithoutChoiceReturnsToPlatform)
{
	sScript.bootVolumeFound = false;
	EXPECT_EQ(Run(), kHostMainReturned);
	EXPECT_EQ(sScript.trace, "boot_fs mount menu ");
	EXPECT_EQ(host_platform_started_kernel_args(), nullptr);
}


// The menu does select a volume here, so the error alone has to keep the kernel from being loaded.
TEST_F(BootSequence, MenuErrorReturnsToPlatform)
{
	sScript.bootVolumeFound = false;
	sScript.menuSelects = {true};
	sScript.menuResult = STATUS_ERROR;
	EXPECT_EQ(Run(), kHostMainReturned);
	EXPECT_EQ(sScript.kernelLoads, 0);
}


TEST_F(BootSequence, FailedKernelLoadMountsOnceAndShowsMenuAgain)
{
	// The first failure leads to mount and menu, the second to the menu alone, and the third load
	// succeeds. The settings are not read again for the newly chosen volume.
	sScript.kernelResults = {STATUS_ENTRY_NOT_FOUND, STATUS_BAD_DATA,
		STATUS_OK};
	sScript.menuSelects = {true, true};
	EXPECT_EQ(Run(), kHostKernelStarted);
	EXPECT_EQ(sScript.trace, "boot_fs settings kernel mount menu kernel "
		"menu kernel register modules ucode ");
	EXPECT_EQ(sScript.mounts, 1);
	EXPECT_EQ(sScript.settingsReads, 1);
}


TEST_F(BootSequence, FailedKernelLoadAfterMenuDoesNotMountAgain)
{
	host_platform_set_boot_options(kBootOptionMenu);
	sScript.kernelResults = {STATUS_ENTRY_NOT_FOUND, STATUS_OK};
	// The first menu keeps the volume from the search, so false changes nothing there. The second
	// follows the failed load and has to select one for the boot to go on.
	sScript.menuSelects = {false, true};
	EXPECT_EQ(Run(), kHostKernelStarted);
	EXPECT_EQ(sScript.mounts, 1);
	EXPECT_EQ(sScript.menus, 2);
}


// After a failed load the old volume is not tried again: leaving the menu without a choice ends
// the boot with a single "kernel" in the trace.
TEST_F(BootSequence, LeavingMenuAfterFailedKernelLoadReturns)
{
	sScript.kernelResults = {STATUS_ENTRY_NOT_FOUND};
	EXPECT_EQ(Run(), kHostMainReturned);
	EXPECT_EQ(sScript.trace, "boot_fs settings kernel mount menu ");
}


// A positive result is neither success nor a failure to recover from: main() returns without
// offering the menu.
TEST_F(BootSequence, PositiveKernelResultEndsTheBoot)
{
	sScript.kernelResults = {1};
	EXPECT_EQ(Run(), kHostMainReturned);
	EXPECT_EQ(sScript.menus, 0);
}


// Unlike a failed mount before the first menu, this one is fatal. The death test runs main() in a
// child process, so sScript in this process records none of its steps and only the message can be
// checked.
TEST_F(BootSequence, FailedMountAfterKernelFailurePanics)
{
	sScript.kernelResults = {STATUS_ENTRY_NOT_FOUND};
	sScript.mountResult = STATUS_ENTRY_NOT_FOUND;
	EXPECT_DEATH(Run(), "Could not locate any supported boot devices!");
}
