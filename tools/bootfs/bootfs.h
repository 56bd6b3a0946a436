// bootfs: the loader's own storage code run over disk images, to show what
// the loader sees. Shared declarations of the driver and its commands.
#ifndef BOOTFS_H
#define BOOTFS_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "Session.h"

enum {
	kExitSuccess = 0,
	kExitFailure = 1,		// bad path, unreadable or unrecognised image
	kExitUsage = 2,
};

struct BootfsOptions {
	bool json = false;
	uint32_t sectorSize = 512;
	std::vector<std::string> images;
};

struct CommandContext {
	const BootfsOptions& options;
	Session& session;
	std::vector<std::string> arguments;	// the command's operands
	FILE* out;
	FILE* err;
	std::vector<std::string> flags;		// the command's own options
	// Set once the command printed its JSON document: an error after it is
	// told on the error stream only, so standard output stays one document.
	bool documentPrinted = false;

	bool HasFlag(const char* flag) const;

	// Prints "bootfs: <message>" as one line on the error stream (with
	// --json also {"error": ..., "status": ...} on standard output, the
	// status being the loader's message for `status` when there is one)
	// and returns kExitFailure.
	int Fail(const std::string& message, status_t status = STATUS_OK) const;
	// Prints the message and "Try 'bootfs --help'" and returns kExitUsage.
	int UsageError(const std::string& message) const;
};

struct Command {
	const char* name;
	const char* arguments;	// usage text after the name
	const char* summary;
	const char* flags;		// its own options, blank-separated ("" none)
	size_t minArguments;
	size_t maxArguments;
	// What the command needs of the loader before it runs: the whole
	// partition tree scanned and every volume mounted (all but probe, which
	// runs the boot search itself).
	bool needsMountedVolumes;
	// Checks the arguments before any image is read (null: the counts
	// suffice); returns kExitSuccess or the usage error's status.
	int (*validate)(CommandContext& context);
	int (*run)(CommandContext& context);
};

// The command table, ended by an entry with a null name.
extern const Command kCommands[];
const Command* find_command(const std::string& name);

// Runs bootfs with the given arguments (without the program name) and
// returns the exit status. The loader can run only once per process.
int bootfs_main(const std::vector<std::string>& arguments, FILE* out,
	FILE* err);

// "usage: bootfs [OPTIONS] ls [-l] PATH" for a command.
std::string command_usage(const Command& command);

// Argument checks: every operand is a loader path; cp's last one is a host
// directory.
int validate_path_argument(CommandContext& context);
int validate_copy_arguments(CommandContext& context);
int validate_pkg_arguments(CommandContext& context);

// The commands.
int command_parts(CommandContext& context);
int command_volumes(CommandContext& context);
int command_ls(CommandContext& context);
int command_stat(CommandContext& context);
int command_cat(CommandContext& context);
int command_tree(CommandContext& context);
int command_cp(CommandContext& context);
int command_probe(CommandContext& context);
int command_boot(CommandContext& context);
int command_pkg(CommandContext& context);

#endif
