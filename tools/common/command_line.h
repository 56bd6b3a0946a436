// Reading a tool's command line the way every tool here does: options
// before, between or after the operands, "--option VALUE" or
// "--option=VALUE", "--" ends the options, "-h"/"--help" and "--version"
// end the reading at once.
#ifndef TOOLS_COMMAND_LINE_H
#define TOOLS_COMMAND_LINE_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

enum CommandLineResult {
	kCommandLineOK,
	kCommandLineHelp,
	kCommandLineVersion,
	kCommandLineError,
};

struct CommandLineSyntax {
	const char* tool;					// for the error messages
	std::vector<std::string> valued;	// options that take a value
	std::vector<std::string> flags;		// options that do not
};

// Calls apply(option, value) for every option in order, with a null value
// for a flag; apply prints its own error and returns false to stop.
// Everything else is appended to `operands`. Errors of the syntax itself
// (an unknown option, a missing value) are printed as "TOOL: ...".
CommandLineResult read_command_line(int argc, char** argv,
	const CommandLineSyntax& syntax,
	const std::function<bool(const std::string&, const char*)>& apply,
	std::vector<std::string>& operands);

// What a tool's main does when its command line did not read as
// kCommandLineOK: prints the usage or the version (exit status 0), or,
// after an error that was already printed, points to --help (status 2).
int end_command_line(CommandLineResult result, const char* tool,
	void (*printUsage)(FILE* stream),
	void (*printVersion)(FILE* stream, const char* tool));

#endif
