// boot: a dry run of the whole boot. The loader's main runs over the images
// through the host platform, from the boot search to platform_start_kernel,
// and bootfs shows what the kernel would be handed.
#include <stdlib.h>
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


// A loader log line with "failed: <hex>!" shows the status's message.
std::string
with_status_message(const std::string& line)
{
	size_t at = line.rfind("failed: ");
	if (at == std::string::npos)
		return line;
	size_t start = at + 8;
	char* end;
	unsigned long code = strtoul(line.c_str() + start, &end, 16);
	if (end == line.c_str() + start || (*end != '!' && *end != '\0'))
		return line;
	return line.substr(0, start) + loader_error_text((int32_t)code);
}


// What the loader logged about the kernel after it last began to load
// one: the lines that name the cause.
std::string
kernel_failure(const std::string& log)
{
	size_t start = log.rfind("load kernel ");
	if (start == std::string::npos)
		return "";
	size_t end = log.find('\n', start);
	std::string name = log.substr(start + 12, end == std::string::npos
		? std::string::npos : end - start - 12);
	std::string cause;
	int lines = 0;
	while (end != std::string::npos && lines < 3) {
		size_t next = log.find('\n', end + 1);
		std::string line = log.substr(end + 1, next == std::string::npos
			? std::string::npos : next - end - 1);
		end = next;
		if (line.compare(0, 9, "boot menu") == 0)
			break;
		if (line.empty())
			continue;
		cause += (cause.empty() ? "" : "; ") + with_status_message(line);
		lines++;
	}
	if (name.size() > 3 && name.compare(name.size() - 3, 3, "...") == 0)
		name.resize(name.size() - 3);
	return " (" + name + (cause.empty() ? "" : ": " + cause) + ")";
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
	return "the kernel could not be loaded" + kernel_failure(log);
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
