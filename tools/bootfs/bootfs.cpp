// Option parsing and the command table.
#include "bootfs.h"

#include <stdlib.h>
#include <string.h>

#include "entries.h"
#include "host_devices.h"
#include "host_platform.h"
#include "panic_report.h"
#include "read_stats.h"
#include "text.h"
#include "tool_version.h"

// Rows are tried from the top and listed in this order by print_usage. The row with a null name
// must stay last: find_command and print_usage stop there and know no count. SIZE_MAX means no
// upper limit on operands. probe and boot leave needsMountedVolumes false because they run the
// loader's own boot search.
const Command kCommands[] = {
	{"parts", "", "the partition tree of every image (numbered from 1)", "",
		0, 0, true, nullptr, command_parts},
	{"volumes", "", "the mounted volumes", "", 0, 0, true, nullptr,
		command_volumes},
	{"ls", "[-l] PATH", "the entries of a directory (or the entry itself)",
		"-l", 1, 1, true, validate_path_argument, command_ls},
	{"stat", "PATH", "type, size, inode, mode, time, link target of an entry",
		"",
		1, 1, true, validate_path_argument, command_stat},
	{"cat", "PATH", "a file's bytes on standard output", "", 1, 1, true,
		validate_path_argument, command_cat},
	{"tree", "[--hash] [PATH]", "every entry below PATH; links not followed",
		"--hash", 0, 1, true, validate_path_argument, command_tree},
	{"cp", "PATH... HOSTDIR", "copies files or trees out, links as links", "",
		2, SIZE_MAX, true, validate_copy_arguments, command_cp},
	{"pkg", "PACKAGE COMMAND [ARGS]", "inside a package file: info, ls "
		"[PATH], stat PATH, cat PATH, tree [--hash] [PATH]", "--hash", 2, 3,
		true, validate_pkg_arguments, command_pkg},
	{"probe", "", "the loader's boot volume search, partition by partition",
		"", 0, 0, false, nullptr, command_probe},
	{"boot", "", "a dry run of the whole boot up to the kernel start", "", 0,
		0, false, nullptr, command_boot},
	{nullptr, nullptr, nullptr, nullptr, 0, 0, false, nullptr, nullptr}
};


// The name must match exactly; there are no abbreviations. The loop tests for the null name before
// comparing, since a std::string must not be compared with a null pointer. The result points into
// kCommands and is not to be freed.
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


// The given flags were already checked against the command's table row in bootfs_main, so a flag
// asked for here but left out of that row can never be found.
bool
CommandContext::HasFlag(const char* flag) const
{
	for (const std::string& given : flags) {
		if (given == flag)
			return true;
	}
	return false;
}


// With --json an error is a document of its own on standard output.
static void
print_json_error(FILE* out, const std::string& message, const char* status)
{
	// The message goes through json_string, so quotes and control bytes in a path cannot break the
	// document.
	fprintf(out, "{\"error\": %s, \"status\": %s}\n",
		json_string(message).c_str(), json_string_or_null(status).c_str());
}


int
CommandContext::Fail(const std::string& message, status_t status) const
{
	// Paths in the message may hold newlines or other control bytes: the
	// error stays one line.
	finish_read_progress();
	fprintf(err, "bootfs: %s\n", display_text(message).c_str());
	if (options.json && !documentPrinted) {
		// The text is kept in a local string so that the pointer passed on stays valid during the
		// call. Without a loader status a null pointer is passed, not an empty text.
		std::string statusText = status != STATUS_OK
			? loader_error_text(status) : "";
		print_json_error(out, message,
			status != STATUS_OK ? statusText.c_str() : nullptr);
	}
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
		"  --json            one JSON document on standard output; an error is\n"
		"                    {\"error\": ..., \"status\": ...} there too\n"
		"  --sector-size N   logical sector size of the images (512, 1024, "
		"2048, 4096\n                    or 8192; default 512)\n"
		"  -d IMAGE          a disk image, one whole disk each\n"
		"  --version         the version of bootfs\n\n"
		"Options may come before or after the command; -- ends them.\n"
		"Partitions are numbered as sgdisk and sfdisk number them: \"0.2\" "
		"is partition 2\nof image 0, logical MBR partitions count from 5. "
		"Volumes that share a name are\ntold apart by their partition: "
		"/NAME@0.2 (the first one found keeps /NAME too).\nExit status: 0 "
		"success, 1 failure, 2 usage error.\n\n"
		"commands:\n");
	for (const Command* command = kCommands; command->name != nullptr;
			command++) {
		std::string line = std::string(command->name) + " "
			+ command->arguments;
		// The left column is 22 characters wide. "tree [--hash] [PATH]" has 20 and shares its line
		// with the summary; "pkg PACKAGE COMMAND [ARGS]" has 26, so its summary goes on the next
		// line, indented by an empty column.
		if (line.size() > 22)
			fprintf(stream, "  %s\n  %-22s %s\n", line.c_str(), "",
				command->summary);
		else
			fprintf(stream, "  %-22s %s\n", line.c_str(), command->summary);
	}
}


int
CommandContext::UsageError(const std::string& message) const
{
	fprintf(err, "bootfs: %s\nTry 'bootfs --help' for more information.\n",
		display_text(message).c_str());
	if (options.json)
		print_json_error(out, message, nullptr);
	return kExitUsage;
}


std::string
command_usage(const Command& command)
{
	std::string line = std::string("usage: bootfs [OPTIONS] ") + command.name;
	if (command.arguments[0] != '\0')
		line += std::string(" ") + command.arguments;
	return line;
}


// Stops at the first operand that does not begin with '/'. No operands at all is fine here, as for
// a plain tree; the table's counts decide how many are needed.
int
validate_path_argument(CommandContext& context)
{
	for (const std::string& path : context.arguments) {
		if (path.empty() || path[0] != '/') {
			return context.UsageError("PATH is a loader path and begins with "
				"'/': " + path);
		}
	}
	return kExitSuccess;
}


// Writes *_size only on success, so a refused text leaves the default in place. Trailing
// characters, as in "512k", are refused because the whole text must be the number.
static bool
parse_sector_size(const std::string& text, uint32_t* _size)
{
	char* end;
	unsigned long value = strtoul(text.c_str(), &end, 10);
	if (text.empty() || *end != '\0')
		return false;
	// Doubling visits 512, 1024, 2048, 4096 and 8192; a value between them, such as 1536, matches
	// none.
	for (uint32_t size = 512; size <= 8192; size *= 2) {
		if (value == size) {
			*_size = size;
			return true;
		}
	}
	return false;
}


static bool
is_command_flag(const Command& command, const std::string& flag)
{
	// The blanks around both strings make only whole words match: "--ha" is not found in " --hash
	// ".
	std::string flags = std::string(" ") + command.flags + " ";
	return flags.find(" " + flag + " ") != std::string::npos;
}


namespace {

// When error is set, parsing stopped at that argument and the rest of the line was not read.
struct ParsedLine {
	std::vector<std::string> operands;	// the command name first
	// Kept as typed, including any "=value": "--hash=1" stays whole and is later refused by
	// is_command_flag, since these flags take no value.
	std::vector<std::string> flags;		// options not of bootfs itself
	bool help = false;
	bool version = false;
	std::string error;					// a usage error
};

}	// namespace


// bootfs's own options anywhere on the line, as disk tools take them; the
// rest are the command's. "--" ends the options.
static ParsedLine
parse_line(const std::vector<std::string>& arguments, BootfsOptions& options)
{
	ParsedLine line;
	bool optionsDone = false;
	for (size_t index = 0; index < arguments.size(); index++) {
		std::string argument = arguments[index];
		// A lone "-" is too short to be an option and counts as an operand, as does everything
		// after "--".
		if (optionsDone || argument.size() < 2 || argument[0] != '-') {
			line.operands.push_back(argument);
			continue;
		}
		std::string value;
		bool hasValue = false;
		size_t equals = argument.find('=');
		// Only long options are split at '='. In "-da=b.img" the second branch takes all after
		// "-d", so the image is "a=b.img".
		if (argument.compare(0, 2, "--") == 0 && equals != std::string::npos) {
			value = argument.substr(equals + 1);
			argument = argument.substr(0, equals);
			hasValue = true;
		} else if (argument.size() > 2 && argument.compare(0, 2, "-d") == 0) {
			value = argument.substr(2);
			argument = "-d";
			hasValue = true;
		}

		if (argument == "--") {
			optionsDone = true;
		} else if (argument == "-h" || argument == "--help") {
			line.help = true;
		} else if (argument == "--version") {
			line.version = true;
		} else if (argument == "--json") {
			options.json = true;
		} else if (argument == "--sector-size" || argument == "-d") {
			if (!hasValue) {
				if (index + 1 == arguments.size()) {
					line.error = argument + " needs a value";
					return line;
				}
				// The next word is taken whatever it looks like, even if it begins with '-', and
				// the loop then skips it.
				value = arguments[++index];
			}
			if (argument == "-d")
				options.images.push_back(value);
			else if (!parse_sector_size(value, &options.sectorSize)) {
				line.error = "bad sector size \"" + value + "\"";
				return line;
			}
		} else
			line.flags.push_back(arguments[index]);
	}
	return line;
}


// Goes from cheap checks to costly steps: the line is parsed, the command, its flags and counts
// are checked, its validate function runs, and only then does the session open the images. Usage
// errors therefore return before the loader has started and do not use up its single start.
int
bootfs_main(const std::vector<std::string>& arguments, FILE* out, FILE* err)
{
	// The loader's globals cannot be reset: it starts once per process.
	static bool sStarted;

	BootfsOptions options;
	Session session;
	// Serves errors found before the command is known. It refers to options, so a --json that
	// parse_line sets afterwards still takes effect in UsageError.
	CommandContext usage{options, session, {}, out, err, {}};

	ParsedLine line = parse_line(arguments, options);
	// Tested before line.error, so "--help -d" prints the help although -d lacks its value.
	if (line.help) {
		print_usage(out);
		return kExitSuccess;
	}
	if (line.version) {
		print_tool_version(out, "bootfs");
		return kExitSuccess;
	}
	if (!line.error.empty())
		return usage.UsageError(line.error);
	if (line.operands.empty())
		return usage.UsageError("no command given");
	const Command* command = find_command(line.operands[0]);
	if (command == nullptr) {
		return usage.UsageError("unknown command \"" + line.operands[0]
			+ "\"");
	}
	for (const std::string& flag : line.flags) {
		if (!is_command_flag(*command, flag)) {
			return usage.UsageError("unknown option \"" + flag + "\" (for "
				+ command->name + ")");
		}
	}

	// Skips the command name; operands is known to hold at least that.
	CommandContext context{options, session,
		std::vector<std::string>(line.operands.begin() + 1,
			line.operands.end()), out, err, line.flags};
	// Must come before validate: validate_copy_arguments steps back from the end of the operands
	// and relies on the table's minimum.
	if (context.arguments.size() < command->minArguments
		|| context.arguments.size() > command->maxArguments)
		return context.UsageError(command_usage(*command));
	if (options.images.empty())
		return usage.UsageError("no image given (-d IMAGE)");
	if (options.images.size() > (size_t)kHostMaxImages)
		return usage.UsageError("too many images");

	if (command->validate != nullptr) {
		int status = command->validate(context);
		if (status != kExitSuccess)
			return status;
	}

	// Being set is enough; the variable's value is not looked at.
	if (getenv("BOOTFS_LOG") != nullptr)
		host_platform_set_log_echo(true);

	if (sStarted)
		return context.Fail("the loader runs only once per process");
	// Set before Start, so a start that fails also counts and a second call is refused.
	sStarted = true;
	install_panic_report(out, err);
	apply_read_settings();

	std::string error;
	if (!session.Start(options.images, options.sectorSize, error))
		return context.Fail(error);
	if (command->needsMountedVolumes && !session.ScanAndMount(error))
		return context.Fail(error);
	int status = command->run(context);
	finish_read_progress();
	// Goes to the error stream, which keeps standard output to the command's own output.
	report_read_stats(err);
	return status;
}
