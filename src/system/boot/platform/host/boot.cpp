// Host boot control: scripted boot options, no graphics, and a kernel
// start that records the finished kernel_args and hands control back to
// the caller of host_platform_run_main().
#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <string.h>
#include <support/status.h>

#include "host_platform.h"
#include "os/host_os.h"

int main(stage2_args* args);

static uint32 sBootOptions;
static bool sLogoShown;
static int32 sMenuRuns;
static bool sKernelStarted;
static kernel_args sStartedKernelArgs;


void
host_platform_set_boot_options(uint32 options)
{
	sBootOptions = options;
}


uint32
platform_boot_options()
{
	return sBootOptions;
}


status_t
platform_init_video()
{
	// No graphics output on the host.
	return STATUS_OK;
}


void
platform_switch_to_logo()
{
	sLogoShown = true;
}


void
platform_switch_to_text_mode()
{
}


void
platform_load_ucode(BootVolume&)
{
}


uint64
system_time()
{
	return host_os_microseconds();
}


void
platform_start_kernel()
{
	memcpy(&sStartedKernelArgs, &gKernelArgs, sizeof(kernel_args));
	sKernelStarted = true;
	host_os_leave(kHostKernelStarted);
}


void
platform_exit()
{
	host_os_leave(kHostMachineExit);
}


void
platform_add_menus(Menu*)
{
}


void
platform_update_menu_item(Menu*, MenuItem*)
{
}


void
platform_run_menu(Menu*)
{
	// Nobody is at the keyboard: the menu is left at once.
	sMenuRuns++;
}


size_t
platform_get_user_input_text(Menu*, MenuItem*, char* buffer,
	size_t bufferSize)
{
	if (buffer != nullptr && bufferSize > 0)
		memset(buffer, 0, bufferSize);
	return 0;
}


static int
run_main(void* argument)
{
	main((stage2_args*)argument);
	return kHostMainReturned;
}


host_main_result
host_platform_run_main(stage2_args* args)
{
	stage2_args zeroed;
	if (args == nullptr) {
		memset(&zeroed, 0, sizeof(zeroed));
		args = &zeroed;
	}
	host_platform_init_console();
	sKernelStarted = false;
	sLogoShown = false;
	sMenuRuns = 0;
	return (host_main_result)host_os_run(run_main, args);
}


bool
host_platform_logo_shown()
{
	return sLogoShown;
}


int32
host_platform_menu_runs()
{
	return sMenuRuns;
}


const kernel_args*
host_platform_started_kernel_args()
{
	return sKernelStarted ? &sStartedKernelArgs : nullptr;
}
