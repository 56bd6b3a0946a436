/*
 * Parses the command line of mkqpkg from left to right into an Options. parse_options tells help,
 * options with a value and operands apart; apply_option checks and stores one option's value,
 * using parse_int for numbers. Checks that involve two options wait until the loop has ended. An
 * error ends parsing with a message on stderr, and options may then be partly filled.
 */
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace mkqpkg {

// Goes to stdout when help was asked for and to stderr after too few operands. The text is the
// format string, so a literal percent sign would have to be doubled.
void
print_usage(FILE* stream)
{
	fprintf(stream,
		"Usage: mkqpkg [--info FILE] [--name NAME]\n"
		"              [--package-version VERSION]\n"
		"              [--compression none|zlib|zstd] [--level N]\n"
		"              OUTPUT DIRECTORY\n"
		"\n"
		"Writes the qpkg package file OUTPUT holding the files, directories\n"
		"and symbolic links below DIRECTORY, with their permissions and\n"
		"modification times. Other file types are skipped with a warning.\n"
		"\n"
		"  --info FILE          the package description: one \"key: value\"\n"
		"                       line per attribute (see below)\n"
		"  --name NAME          the package name (overrides the file's)\n"
		"  --package-version V  the version, MAJOR[.MINOR[.MICRO]][~PRE][-REV]\n"
		"  --compression KIND   heap compression: none, zlib or zstd "
			"(default)\n"
		"  --level N            compression level (zlib 0-9, zstd 1-22)\n"
		"  -h, --help           show this text\n"
		"  --version            show the tool's version\n"
		"\n"
		"Description keys: name, version, architecture (0-10), summary,\n"
		"description, vendor, packager, flags (a number), copyright, license,\n"
		"url, source-url, checksum, install-path, base-package, group,\n"
		"replaces, post-install-script, pre-uninstall-script, and\n"
		"  provides: NAME [= VERSION] [; compatible VERSION]\n"
		"  requires: NAME [OP VERSION]    (also supplements, conflicts,\n"
		"                                 freshens; OP one of < <= == != >= >)\n"
		"  global-writable-file: PATH [; directory] [; update-type N]\n"
		"  user-settings-file: PATH [; directory] [; template PATH]\n"
		"  user: NAME [; real-name TEXT] [; home PATH] [; shell PATH]\n"
		"        [; group NAME ...]\n"
		"Keys may repeat where a package has several (copyright, license,\n"
		"provides, requires, ...). Lines starting with '#' are comments.\n");
}

// Accepts a decimal number within the two bounds, both included. The whole text must be used up,
// so "5x" fails.
static bool
parse_int(const char* option, const char* text, long minimum, long maximum,
	long& value)
{
	char* end;
	// strtol leaves errno alone on success, so an old value has to be cleared before errno can
	// tell of an overflow.
	errno = 0;
	value = strtol(text, &end, 10);
	if (*text == '\0' || *end != '\0' || errno != 0 || value < minimum
		|| value > maximum) {
		fprintf(stderr, "mkqpkg: %s: \"%s\" is not a number from %ld to "
			"%ld\n", option, text, minimum, maximum);
		return false;
	}
	return true;
}

// A name listed in kValued but not handled here is accepted and its value ignored, so the two have
// to be kept in step.
static bool
apply_option(Options& options, const std::string& option, const char* value)
{
	long number;
	if (option == "--info")
		options.infoFile = value;
	else if (option == "--name")
		options.name = value;
	else if (option == "--package-version")
		options.version = value;
	else if (option == "--compression") {
		if (strcmp(value, "none") == 0)
			options.compression = 0;
		else if (strcmp(value, "zlib") == 0)
			options.compression = 1;
		else if (strcmp(value, "zstd") == 0)
			options.compression = 2;
		else {
			fprintf(stderr, "mkqpkg: --compression: \"%s\" is not one of "
				"none, zlib, zstd\n", value);
			return false;
		}
	} else if (option == "--level") {
		// 0 to 22 covers both algorithms; the narrower range of the chosen one is checked in
		// parse_options, because --compression may come later on the command line.
		if (!parse_int("--level", value, 0, 22, number))
			return false;
		options.level = (int)number;
	} else if (option == "--minor-version") {
		if (!parse_int("--minor-version", value, 0, 65535, number))
			return false;
		options.minorVersion = (uint16_t)number;
	}
	return true;
}

CommandLineResult
parse_options(int argc, char** argv, Options& options)
{
	static const char* const kValued[] = {"--info", "--name",
		"--package-version",
		"--compression", "--level", "--minor-version"};
	std::string positional[2];
	int positionalCount = 0;
	for (int i = 1; i < argc; i++) {
		std::string argument = argv[i];
		if (argument == "-h" || argument == "--help")
			return kCommandLineHelp;
		if (argument == "--version")
			return kCommandLineVersion;
		bool valued = false;
		for (const char* known : kValued)
			valued |= argument == known;
		if (valued) {
			if (i + 1 == argc) {
						fprintf(stderr, "mkqpkg: %s needs a value\n", argv[i]);
				return kCommandLineError;
			}
			// The next argument is taken as the value whatever it looks like: "--name -h" sets the
			// name to "-h".
			if (!apply_option(options, argument, argv[++i]))
				return kCommandLineError;
			continue;
		}
		// A lone "-" counts as an operand, not an option.
		if (argument.size() > 1 && argument[0] == '-') {
			fprintf(stderr, "mkqpkg: unknown option \"%s\"\n", argv[i]);
			return kCommandLineError;
		}
		if (positionalCount == 2) {
			fprintf(stderr, "mkqpkg: too many arguments\n");
			return kCommandLineError;
		}
		positional[positionalCount++] = argument;
	}
	if (positionalCount != 2) {
		fprintf(stderr, "mkqpkg: OUTPUT and DIRECTORY are needed\n");
		print_usage(stderr);
		return kCommandLineError;
	}
	options.output = positional[0];
	options.directory = positional[1];
	// "--level 15" passes with zstd but is refused with zlib. A level of -1 means none was given
	// and passes both this check and the next.
	if (options.level >= 0 && options.compression == 1
		&& options.level > 9) {
		fprintf(stderr, "mkqpkg: --level: zlib levels are 0 to 9\n");
		return kCommandLineError;
	}
	if (options.compression == 2 && options.level == 0) {
		fprintf(stderr, "mkqpkg: --level: zstd levels are 1 to 22\n");
		return kCommandLineError;
	}
	return kCommandLineOK;
}

}	// namespace mkqpkg
