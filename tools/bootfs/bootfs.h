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
	std::vector<std::string> arguments;	// after the command name
	FILE* out;
	FILE* err;

	// Prints "bootfs: <message>" as one line on the error stream and
	// returns kExitFailure.
	int Fail(const std::string& message) const;
	// Prints the command's usage line and returns kExitUsage.
	int UsageError(const std::string& message) const;
};

struct Command {
	const char* name;
	const char* arguments;	// usage text after the name
	const char* summary;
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

// Argument checks shared by the commands that take loader paths.
int validate_path_argument(CommandContext& context);
int validate_tree_arguments(CommandContext& context);
int validate_pkg_arguments(CommandContext& context);

// The commands.
int command_parts(CommandContext& context);
int command_volumes(CommandContext& context);
int command_ls(CommandContext& context);
int command_stat(CommandContext& context);
int command_cat(CommandContext& context);
int command_tree(CommandContext& context);
int command_probe(CommandContext& context);
int command_boot(CommandContext& context);
int command_pkg(CommandContext& context);

#endif
