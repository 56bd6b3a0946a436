/*
 * Splits argv into options, handed to the apply callback as they are met, and operands, collected
 * in order. Reading stops at the first help, version or error, so options before that point have
 * already been applied. A caller passes any result other than kCommandLineOK to end_command_line
 * for the closing output and the exit status.
 */
#include "command_line.h"

#include <algorithm>
#include <cstdio>

static bool
contains(const std::vector<std::string>& names, const std::string& name)
{
	return std::find(names.begin(), names.end(), name) != names.end();
}

CommandLineResult
read_command_line(int argc, char** argv, const CommandLineSyntax& syntax,
	const std::function<bool(const std::string&, const char*)>& apply,
	std::vector<std::string>& operands)
{
	bool optionsDone = false;
	for (int i = 1; i < argc; i++) {
		std::string argument = argv[i];
		// A lone "-" is too short to be an option and counts as an operand.
		if (optionsDone || argument.size() < 2 || argument[0] != '-') {
			operands.push_back(argument);
			continue;
		}
		if (argument == "--") {
			optionsDone = true;
			continue;
		}
		if (argument == "-h" || argument == "--help")
			return kCommandLineHelp;
		if (argument == "--version")
			return kCommandLineVersion;
		if (contains(syntax.flags, argument)) {
			if (!apply(argument, nullptr))
				return kCommandLineError;
			continue;
		}
		std::string option = argument;
		const char* value = nullptr;
		size_t equals = argument.find('=');
		if (equals != std::string::npos) {
			option = argument.substr(0, equals);
			// Points into argv, past the '=': "--name=" gives an empty value, not a missing one.
			value = argv[i] + equals + 1;
		}
		if (!contains(syntax.valued, option)) {
			fprintf(stderr, "%s: unknown option %s\n", syntax.tool,
				option.c_str());
			return kCommandLineError;
		}
		if (value == nullptr) {
			if (i + 1 >= argc) {
				fprintf(stderr, "%s: %s needs a value\n", syntax.tool,
					option.c_str());
				return kCommandLineError;
			}
			// The next argument is taken even if it starts with '-', and the increment keeps the
			// loop from reading it again.
			value = argv[++i];
		}
		if (!apply(option, value))
			return kCommandLineError;
	}
	return kCommandLineOK;
}


int
end_command_line(CommandLineResult result, const char* tool,
	void (*printUsage)(FILE* stream),
	void (*printVersion)(FILE* stream, const char* tool))
{
	switch (result) {
		case kCommandLineHelp:
			printUsage(stdout);
			return 0;
		case kCommandLineVersion:
			printVersion(stdout, tool);
			return 0;
		default:
			fprintf(stderr, "Try '%s --help' for more information.\n", tool);
			return 2;
	}
}
