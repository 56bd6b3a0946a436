// The command line of mkqpkg.
#ifndef MKQPKG_OPTIONS_H
#define MKQPKG_OPTIONS_H

#include <cstdint>
#include <command_line.h>
#include <cstdio>
#include <string>

namespace mkqpkg {

struct Options {
	std::string output;
	std::string directory;
	std::string infoFile;			// empty: only --name and --version
	std::string name;
	std::string version;
	int compression = 2;			// 0 none, 1 zlib, 2 zstd
	int level = -1;					// -1: the algorithm's default
	uint16_t minorVersion = 1;		// --minor-version, for tests
};

// Prints its own error messages.
CommandLineResult parse_options(int argc, char** argv, Options& options);
void print_usage(FILE* stream);

}	// namespace mkqpkg

#endif
