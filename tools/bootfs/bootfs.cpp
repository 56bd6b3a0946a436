// Option parsing and the command table.
#include "bootfs.h"

#include <stdlib.h>
#include <string.h>

#include "host_devices.h"
#include "host_platform.h"
#include "text.h"
#include "tool_version.h"

const Command kCommands[] = {
	{"parts", "", "the partition tree of every image", 0, 0, true, nullptr,
		command_parts},
	{"volumes", "", "the mounted volumes", 0, 0, true, nullptr,
		command_volumes},
	{"ls", "PATH", "the entries of a directory (or the entry itself)", 1, 1,
		true, validate_path_argument, command_ls},
	{"stat", "PATH", "type, size, inode (and link target) of one entry", 1,
		1, true, validate_path_argument, command_stat},
	{"cat", "PATH", "a file's bytes on standard output", 1, 1, true,
		validate_path_argument, command_cat},
	{"tree", "[PATH] [--hash]", "every entry below PATH; links not followed",
		0, 2, true, validate_tree_arguments, command_tree},
	{"pkg", "PACKAGE COMMAND [ARGS]", "inside a package file: info, ls "
		"[PATH], stat PATH, cat PATH, tree [PATH] [--hash]", 2, 4, true,
		validate_pkg_arguments, command_pkg},
	{"probe", "", "the loader's boot volume search", 0, 0, false, nullptr,
		command_probe},
	{"boot", "", "a dry run of the whole boot up to the kernel start", 0, 0,
		false, nullptr, command_boot},
	{nullptr, nullptr, nullptr, 0, 0, false, nullptr, nullptr}
};


const Command*
find_command(const std::string& name)
{
	for (const Command* command = kCommands; command->name != nullptr;
			command++) {
		if (name == command->name)
			return command;
	}
	return nullptr;
}


int
CommandContext::Fail(const std::string& message) const
{
	// Paths in the message may hold newlines or other control bytes: the
	// error stays one line.
	fprintf(err, "bootfs: %s\n", display_text(message).c_str());
	return kExitFailure;
}


static void
print_usage(FILE* stream)
{
	fprintf(stream, "usage: bootfs [--json] [--sector-size N] -d IMAGE "
		"[-d IMAGE ...] COMMAND [ARGS]\n\n"
		"Runs the boot loader's own storage code on disk images and shows "
		"what it sees.\nPaths are the loader's: / lists the volumes, "
		"/<volume>/... is inside one.\n\n"
		"  --json            one JSON document on standard output\n"
		"  --sector-size N   logical sector size of the images (512, 1024, "
		"2048, 4096\n                    or 8192; default 512)\n"
		"  -d IMAGE          a disk image, one whole disk each\n\n"
		"commands:\n");
	for (const Command* command = kCommands; command->name != nullptr;
			command++) {
		std::string line = std::string(command->name) + " "
			+ command->arguments;
		fprintf(stream, "  %-22s %s\n", line.c_str(), command->summary);
	}
}


int
CommandContext::UsageError(const std::string& message) const
{
	fprintf(err, "bootfs: %s\n", display_text(message).c_str());
	print_usage(err);
	return kExitUsage;
}


int
validate_path_argument(CommandContext& context)
{
	const std::string& path = context.arguments[0];
	if (path.empty() || path[0] != '/') {
		return context.UsageError("PATH is a loader path and begins with "
			"'/': " + path);
	}
	return kExitSuccess;
}


int
validate_tree_arguments(CommandContext& context)
{
	bool havePath = false;
	for (const std::string& argument : context.arguments) {
		if (argument == "--hash")
			continue;
		if (havePath || argument.empty() || argument[0] != '/') {
			return context.UsageError(
				"usage: tree [PATH] [--hash] (PATH begins with '/')");
		}
		havePath = true;
	}
	return kExitSuccess;
}


static bool
parse_sector_size(const std::string& text, uint32_t* _size)
{
	char* end;
	unsigned long value = strtoul(text.c_str(), &end, 10);
	if (text.empty() || *end != '\0')
		return false;
	for (uint32_t size = 512; size <= 8192; size *= 2) {
		if (value == size) {
			*_size = size;
			return true;
		}
	}
	return false;
}


int
bootfs_main(const std::vector<std::string>& arguments, FILE* out, FILE* err)
{
	// The loader's globals cannot be reset: it starts once per process.
	static bool sStarted;

	BootfsOptions options;
	Session session;
	CommandContext usage{options, session, {}, out, err};

	size_t index = 0;
	for (; index < arguments.size(); index++) {
		const std::string& argument = arguments[index];
		if (argument == "-h" || argument == "--help") {
			print_usage(out);
			return kExitSuccess;
		} else if (argument == "--version") {
			print_tool_version(out, "bootfs");
			return kExitSuccess;
		} else if (argument == "--json") {
			options.json = true;
		} else if (argument == "--sector-size" || argument == "-d") {
			if (index + 1 == arguments.size())
				return usage.UsageError(argument + " needs a value");
			const std::string& value = arguments[++index];
			if (argument == "-d")
				options.images.push_back(value);
			else if (!parse_sector_size(value, &options.sectorSize)) {
				return usage.UsageError("bad sector size \"" + value
					+ "\"");
			}
		} else if (!argument.empty() && argument[0] == '-') {
			return usage.UsageError("unknown option \"" + argument + "\"");
		} else
			break;
	}

	if (index == arguments.size())
		return usage.UsageError("no command given");
	const Command* command = find_command(arguments[index]);
	if (command == nullptr)
		return usage.UsageError("unknown command \"" + arguments[index] + "\"");
	if (options.images.empty())
		return usage.UsageError("no image given (-d IMAGE)");
	if (options.images.size() > (size_t)kHostMaxImages)
		return usage.UsageError("too many images");

	CommandContext context{options, session,
		std::vector<std::string>(arguments.begin() + index + 1,
			arguments.end()), out, err};
	if (context.arguments.size() < command->minArguments
		|| context.arguments.size() > command->maxArguments) {
		std::string line = std::string("usage: ") + command->name;
		if (command->arguments[0] != '\0')
			line += std::string(" ") + command->arguments;
		return context.UsageError(line);
	}

	if (command->validate != nullptr) {
		int status = command->validate(context);
		if (status != kExitSuccess)
			return status;
	}

	if (getenv("BOOTFS_LOG") != nullptr)
		host_platform_set_log_echo(true);

	if (sStarted)
		return context.Fail("the loader runs only once per process");
	sStarted = true;

	std::string error;
	if (!session.Start(options.images, options.sectorSize, error))
		return context.Fail(error);
	if (command->needsMountedVolumes && !session.ScanAndMount(error))
		return context.Fail(error);
	return command->run(context);
}
