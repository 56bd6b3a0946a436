// The host platform as host code (tests, bootfs) sees it: running the
// loader's main over disk images and observing what the hooks did.
// Interface header: includes only loader interface headers.
#ifndef HOST_PLATFORM_H
#define HOST_PLATFORM_H

#include <SupportDefs.h>
#include <boot/stage2.h>

// How a run of the loader's main ended.
enum host_main_result {
	kHostMainReturned = 1,		// main returned (no bootable volume)
	kHostKernelStarted = 2,		// platform_start_kernel was reached
	kHostMachineExit = 3,		// platform_exit (reboot) was called
};

// Called with the formatted message when the loader panics, instead of
// ending the process with abort(); the handler must not return (if it
// does, the process aborts as without one). Null: no handler.
typedef void (*host_panic_handler)(const char* message);
void host_platform_set_panic_handler(host_panic_handler handler);

// Scripted platform behaviour.
void host_platform_set_boot_options(uint32 options);
void host_platform_set_console_echo(bool echo);
void host_platform_set_log_echo(bool echo);

// Makes stdin/stdout/stderr point at the captured host console (main's
// runner does this itself; unit tests of console output call it).
void host_platform_init_console();

// Runs the loader's main(args) and reports how it ended. With a null
// `args` a zeroed record is used, like the firmware platform does.
host_main_result host_platform_run_main(stage2_args* args);

// What the run left behind.
const char* host_platform_console_text(size_t* _length);
const char* host_platform_log_text(size_t* _length);
void host_platform_clear_output();
bool host_platform_logo_shown();
int32 host_platform_menu_runs();

// The kernel_args record as platform_start_kernel found it (before any
// conversion to kernel addresses), or null when the kernel was not started.
const struct kernel_args* host_platform_started_kernel_args();

#endif
