// boot: a dry run of the whole boot. The loader's main runs over the images
// through the host platform, from the boot search to platform_start_kernel,
// and bootfs shows what the kernel would be handed.
#include <string.h>

#include <string>

#include <boot/memory/heap.h>
#include <boot/kernel_args.h>
#include <boot/vfs/vfs.h>

#include "boot_report.h"
#include "bootfs.h"
#include "host_platform.h"

namespace {

std::string
captured(const char* (*text)(size_t*))
{
	size_t length = 0;
	const char* data = text(&length);
	return data != nullptr ? std::string(data, length) : std::string();
}


// Why main ended without starting the kernel. main gives up only through
// the boot menu, so each of these is where the menu would have been shown.
std::string
failure_reason(host_main_result result, const std::string& console,
	const std::string& log)
{
	if (result == kHostMachineExit)
		return "the boot menu reset the machine";
	if (console.find("no boot path found") != std::string::npos)
		return "no boot volume found";
	if (log.find("load kernel ") == std::string::npos)
		return "no kernel on the boot volume";
	return "the kernel could not be loaded";
}

}	// namespace


int
command_boot(CommandContext& context)
{
	// main sets up its own heap and file system: give back what the
	// session started (nothing in it is in use yet).
	heap_release(context.session.Args());
	gRoot = nullptr;

	host_platform_clear_output();
	host_main_result result = host_platform_run_main(context.session.Args());
	std::string console = captured(host_platform_console_text);
	std::string log = captured(host_platform_log_text);

	BootReport report;
	const kernel_args* args = host_platform_started_kernel_args();
	report.started = result == kHostKernelStarted && args != nullptr;
	if (report.started)
		collect_kernel_args(*args, report);
	else {
		report.menu = true;
		report.reason = failure_reason(result, console, log);
	}
	collect_log(log, report);

	if (context.options.json)
		print_boot_report_json(context.out, report);
	else
		print_boot_report(context.out, report);

	context.documentPrinted = true;
	if (!report.started) {
		return context.Fail("the boot did not reach the kernel: "
			+ report.reason + " (the loader would show the boot menu)");
	}
	return kExitSuccess;
}
