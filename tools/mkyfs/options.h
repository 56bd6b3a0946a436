// The command line of mkyfs.
#ifndef MKYFS_OPTIONS_H
#define MKYFS_OPTIONS_H

#include <cstdint>
#include <command_line.h>
#include <cstdio>
#include <string>

namespace mkyfs {

struct Options {
	uint32_t blockSize = 2048;
	std::string name = "untitled";
	uint64_t size = 0;				// 0: as small as the tree allows
	bool hasOffset = false;
	uint64_t offset = 0;
	uint32_t partition = 0;			// --partition N (from 1); 0: none
	bool force = false;				// --force: replace what IMAGE holds
	std::string image;
	std::string directory;

	// For tests of the reader; not part of the usage text.
	uint32_t agShift = 16;			// --ag-shift: blocks per group = 1 << N
	uint32_t fragmentRun = 0;		// --fragment: cap runs at N blocks, apart
	uint32_t nodeSize = 1024;		// --node-size: B+tree node bytes
};

// Prints its own error messages.
CommandLineResult parse_options(int argc, char** argv, Options& options);
void print_usage(FILE* stream);

}	// namespace mkyfs

#endif
