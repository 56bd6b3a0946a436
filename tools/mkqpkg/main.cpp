// mkqpkg: writes a qpkg package file from a host directory tree and a
// package description.
#include "options.h"
#include "package_info.h"
#include "package_writer.h"
#include "source_tree.h"
#include "tool_version.h"

#include <cstdio>

using namespace mkqpkg;

// Exit status 2 stands for a problem with the command line or a missing name, 1 for a failure to
// read the input or write the package.
int
main(int argc, char** argv)
{
	Options options;
	switch (parse_options(argc, argv, options)) {
		case kCommandLineHelp:
			print_usage(stdout);
			return 0;
		case kCommandLineVersion:
			print_tool_version(stdout, "mkqpkg");
			return 0;
		case kCommandLineError:
			return 2;
		case kCommandLineOK:
			break;
	}

	PackageInfo info;
	if (!options.infoFile.empty() && !read_package_info(options.infoFile, info))
		return 1;
	// The command line is applied after the description file so that it wins.
	if (!options.name.empty())
		info.name = options.name;
	if (!options.version.empty()) {
		std::string error;
		// parse_version leaves absent parts alone. Without this reset, "1.2~beta-3" in the file
		// and "2.0" here would give 2.0~beta-3.
		info.version = Version();
		if (!parse_version(options.version, info.version, error)) {
			fprintf(stderr, "mkqpkg: --package-version: %s\n", error.c_str());
			return 2;
		}
	}
	if (info.name.empty()) {
		fprintf(stderr, "mkqpkg: the package needs a name (--name or "
			"\"name:\" in the description)\n");
		return 2;
	}

	SourceNode root;
	if (!read_source_tree(options.directory, root))
		return 1;
	return write_package(options, info, root) ? 0 : 1;
}
