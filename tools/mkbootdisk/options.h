// The command line of mkbootdisk.
#ifndef MKBOOTDISK_OPTIONS_H
#define MKBOOTDISK_OPTIONS_H

#include <cstdint>
#include <command_line.h>
#include <cstdio>
#include <string>
#include <vector>

namespace mkbootdisk {

// One --esp-file SRC:DEST.
struct EspFile {
	std::string source;
	std::string destination;	// below the ESP's root, '/'-separated
};

struct Options {
	uint64_t size = 0;				// 0: as small as the tree allows
	std::string loader;				// empty: the build's BOOTX64.EFI
	uint32_t sectorSize = 512;
	uint64_t espSize = 0;			// 0: the smallest sound FAT32 ESP
	std::vector<EspFile> espFiles;
	uint64_t dataPartitionSize = 0;	// 0: no data partition
	bool force = false;				// replace an OUTPUT that holds data
	std::string output;
	std::string tree;
};

// Prints its own error messages.
CommandLineResult parse_options(int argc, char** argv, Options& options);
void print_usage(FILE* stream);

}	// namespace mkbootdisk

#endif
