// The platform-independent boot sequence: heap, file systems, boot volume
// (or the menu), kernel and modules, kernel_args, and the hand-off.
#include <boot/volume/BootVolume.h>
#include <boot/message/KMessage.h>
#include <boot/volume/PathBlocklist.h>
#include <boot/settings/boot_settings.h>
#include <boot/memory/heap.h>
#include <boot/kernel_args.h>
#include <boot/loader.h>
#include <boot/menu/menu.h>
#include <boot/volume/package_file_system.h>
#include <boot/platform.h>
#include <boot/stage2.h>
#include <boot/vfs/vfs.h>
#include <stdio.h>
#include <string.h>

using YPrivate::KMessage;

static const uint32 kFullArgsSize = sizeof(kernel_args);
// The announced size leaves out ucode_data and ucode_data_size, the last
// 12 bytes, when there is no microcode.
static const uint32 kArgsSizeWithoutMicrocode = kFullArgsSize - 12;


// Where the boot time goes: one log line per milestone, in microseconds
// since the machine started.
static void
log_boot_time(const char* milestone)
{
	dprintf("boot time: %s at %llu us\n", milestone,
		(unsigned long long)system_time());
}


// Copies the boot volume message into kernel-args memory, 8-byte aligned.
static void
copy_boot_volume_message()
{
	size_t size = gBootVolume.ContentSize();
	void* buffer = kernel_args_malloc(size + 7, 1);
	if (buffer == nullptr)
		panic("Could not allocate memory for the boot volume kernel arguments");

	addr_t aligned = ROUND_UP((addr_t)buffer, 8);
	memcpy((void*)aligned, gBootVolume.Buffer(), size);
	gKernelArgs.boot_volume = (void*)aligned;
	gKernelArgs.boot_volume_size = size;
}


static LOADER_NORETURN void
start_kernel(stage2_args* args, BootVolume& bootVolume,
	PathBlocklist& pathBlocklist)
{
	if (bootVolume.IsPackaged()) {
		razerozev_apply_path_blocklist(bootVolume.SystemDirectory(),
			pathBlocklist);
	}

	register_boot_file_system(bootVolume);

	if ((platform_boot_options() & kBootOptionDebugOutput) == 0)
		platform_switch_to_logo();

	load_modules(args, bootVolume);

	gKernelArgs.ucode_data = nullptr;
	gKernelArgs.ucode_data_size = 0;
	platform_load_ucode(bootVolume);

	apply_boot_settings();

	gKernelArgs.args_version = 1;
	gKernelArgs.args_size = gKernelArgs.ucode_data != nullptr
		? kFullArgsSize : kArgsSizeWithoutMicrocode;

	copy_boot_volume_message();

	platform_cleanup_devices();
	heap_print_statistics();
	log_boot_time("hand-off");
	platform_start_kernel();
}


// Loads the kernel from the selected volume; after a failure the volume is
// dropped and the user picks another in the menu. Returns false when the
// user leaves the menu without a volume.
static bool
load_kernel_or_choose_again(stage2_args* args, BootVolume& bootVolume,
	PathBlocklist& pathBlocklist, bool& mounted)
{
	while (true) {
		status_t status = load_kernel(args, bootVolume);
		if (status == STATUS_OK)
			return true;
		if (status > 0)
			return false;

		bootVolume.Unset();
		if (!mounted) {
			if (mount_file_systems(args) < STATUS_OK)
				panic("Could not locate any supported boot devices!\n");
		}
		if (user_menu(bootVolume, pathBlocklist) != STATUS_OK)
			return false;
		mounted = true;
		if (bootVolume.RootDirectory() == nullptr)
			return false;
	}
}


static void
run_boot(stage2_args* args, BootVolume& bootVolume,
	PathBlocklist& pathBlocklist)
{
	bool mounted = false;

	bool showMenu = get_boot_file_system(args, bootVolume) != STATUS_OK
		|| (platform_boot_options() & kBootOptionMenu) != 0;
	log_boot_time("menu decision");

	if (showMenu) {
		if (bootVolume.RootDirectory() == nullptr)
			puts("\tno boot path found, scan for all partitions...\n");
		if (mount_file_systems(args) < STATUS_OK)
			puts("Could not locate any supported boot devices!\n");
		mounted = true;
		if (user_menu(bootVolume, pathBlocklist) < STATUS_OK)
			return;
	}

	if (bootVolume.RootDirectory() == nullptr)
		return;

	load_driver_settings(args, bootVolume.RootDirectory());

	if (load_kernel_or_choose_again(args, bootVolume, pathBlocklist, mounted)) {
		log_boot_time("kernel loaded");
		start_kernel(args, bootVolume, pathBlocklist);
	}
}


int
main(stage2_args* args)
{
	if (heap_init(args) < STATUS_OK)
		panic("Could not initialize heap!\n");

	gKernelArgs.keep_debug_syslog = 1;
	gKernelArgs.save_previous_syslog = 1;

	add_stage2_driver_settings(args);
	platform_init_video();

	if (vfs_init(args) < STATUS_OK)
		panic("Could not initialize VFS!\n");

	dprintf("Welcome to the Quelt boot loader!\n");
	log_boot_time("loader start");

	{
		// What these own lives in the heap: they must be gone before the
		// heap is released.
		BootVolume bootVolume;
		PathBlocklist pathBlocklist;
		run_boot(args, bootVolume, pathBlocklist);
	}

	heap_release(args);
	return 0;
}
