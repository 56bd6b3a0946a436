/*
 * Turns the argument list into an Options record. read_command_line() splits the arguments by a
 * syntax table and hands each option to a callback, which sets the flag or passes the value to
 * apply_option() for its own range check. Rules that join several options are checked in
 * parse_options() after all of them are read, because they may come in any order. A refused value
 * prints its reason and ends the parse with an error.
 */
#include "options.h"

#include "layout.h"

#include <byte_count.h>
#include <command_line.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace mkyfs {

// The name limit is filled in from kVolumeNameSize, but the block sizes and the defaults are typed
// out in the text. They must be changed together with apply_option() and the initial values in
// Options.
void
print_usage(FILE* stream)
{
	fprintf(stream,
		"Usage: mkyfs [--block-size N] [--name NAME] [--size BYTES]\n"
		"             [--offset BYTES | --partition N] [--force] "
			"IMAGE DIRECTORY\n"
		"\n"
		"Builds a YFS volume holding the files, directories and symbolic\n"
		"links below DIRECTORY. Other file types are skipped with a warning.\n"
		"\n"
		"  --block-size N   block size in bytes: 1024, 2048 (default), 4096\n"
		"                   or 8192\n"
		"  --name NAME      volume name, at most %zu bytes (default "
			"\"untitled\")\n"
		"  --size BYTES     size of the volume; without it the volume is as\n"
		"                   small as the tree allows, rounded up to a MiB\n"
		"  --offset BYTES   write the volume into the existing IMAGE at this\n"
		"                   byte offset (for example a partition); needs\n"
		"                   --size, and no byte outside the range is touched\n"
		"  --partition N    write the volume into partition N of the existing\n"
		"                   IMAGE (numbered from 1 as sgdisk and sfdisk do;\n"
		"                   logical MBR partitions from 5): offset and size\n"
		"                   come from its GPT or MBR entry\n"
		"  --force          replace an IMAGE that holds a partition table or\n"
		"                   a file system other than YFS, or write into a\n"
		"                   range that a file system reaches into\n"
		"  -h, --help       show this text\n"
		"  --version        show the version"
			"\n"
		"\n"
		"BYTES may end in K, M, G or T (powers of 1024). Without --offset or\n"
		"--partition, IMAGE is created or replaced. A range that overlaps a\n"
		"partition table or crosses a partition's bounds is always refused.\n",
		kVolumeNameSize - 1);
}

// Every option with a value except --name comes through here, so the size suffixes work for all of
// them: --block-size 4K gives 4096.
static bool
parse_number(const char* option, const char* text, uint64_t& value)
{
	if (parse_byte_count(text, value))
		return true;
	fprintf(stderr, "mkyfs: %s: not a byte count: \"%s\"\n", option, text);
	return false;
}

static bool
check_name(const std::string& name)
{
	// The length counts bytes, not characters, so a UTF-8 name with accents reaches the limit
	// sooner. One byte of the field is kept for the terminating NUL.
	if (name.empty() || name.size() >= kVolumeNameSize) {
		fprintf(stderr, "mkyfs: --name: the volume name must have 1 to %zu "
			"bytes, \"%s\" has %zu\n", kVolumeNameSize - 1, name.c_str(),
			name.size());
		return false;
	}
	if (name.find('/') != std::string::npos) {
		fprintf(stderr, "mkyfs: --name: the volume name may not contain "
			"'/'\n");
		return false;
	}
	return true;
}

// Expects a non-null value, since the callback handles flags itself. An option that is added to
// the syntax table but not to this chain would be accepted and have no effect.
static bool
apply_option(Options& options, const std::string& option, const char* value)
{
	uint64_t number;
	// Handled ahead of the number parsing, which would refuse ordinary names.
	if (option == "--name") {
		options.name = value;
		return check_name(options.name);
	}
	if (!parse_number(option.c_str(), value, number))
		return false;
	if (option == "--block-size") {
		if (number != 1024 && number != 2048 && number != 4096
			&& number != 8192) {
			fprintf(stderr, "mkyfs: --block-size: %s is not one of 1024, "
				"2048, 4096, 8192\n", value);
			return false;
		}
		options.blockSize = number;
	} else if (option == "--size") {
		options.size = number;
	} else if (option == "--offset") {
		options.offset = number;
		// Offset 0 is a valid position, so a separate flag records that the option was given.
		options.hasOffset = true;
	} else if (option == "--partition") {
		// Zero stands for no partition in Options. The upper bound keeps the 32-bit field from
		// dropping bits: 4294967297 would turn into 1.
		if (number < 1 || number > UINT32_MAX) {
			fprintf(stderr, "mkyfs: --partition: partitions are numbered "
				"from 1\n");
			return false;
		}
		options.partition = number;
	} else if (option == "--ag-shift") {
		// This allows groups of 8 to 65536 blocks.
		if (number < 3 || number > 16) {
			fprintf(stderr, "mkyfs: --ag-shift: must be 3 to 16\n");
			return false;
		}
		options.agShift = number;
	} else if (option == "--fragment") {
		// Zero is refused because it is the field's default, meaning that the option was not
		// given.
		if (number < 1 || number > 65535) {
			fprintf(stderr, "mkyfs: --fragment: must be 1 to 65535\n");
			return false;
		}
		options.fragmentRun = number;
	} else if (option == "--node-size") {
		// A power of two shares no bit with the number below it: 1024 & 1023 is 0, while 1536 &
		// 1535 is 1024 and is refused.
		if (number < 512 || number > 8192 || (number & (number - 1)) != 0) {
			fprintf(stderr, "mkyfs: --node-size: must be a power of two from "
				"512 to 8192\n");
			return false;
		}
		options.nodeSize = number;
	}
	return true;
}

CommandLineResult
parse_options(int argc, char** argv, Options& options)
{
	CommandLineSyntax syntax = { "mkyfs", { "--block-size", "--name",
		"--size", "--offset", "--partition", "--ag-shift", "--fragment",
		"--node-size" }, { "--force" } };
	std::vector<std::string> operands;
	CommandLineResult result = read_command_line(argc, argv, syntax,
			[&options](const std::string& option, const char* value) {
				// A null value marks a flag. --force is the only flag in the table, so its name is
				// not compared; a second flag would need a test here.
				if (value == nullptr) {
					options.force = true;
					return true;
				}
				return apply_option(options, option, value);
			}, operands);
	if (result != kCommandLineOK)
		return result;
	if (operands.size() != 2) {
		fprintf(stderr, "mkyfs: expected IMAGE and DIRECTORY, got %zu "
			"operand%s\n", operands.size(), operands.size() == 1 ? "" : "s");
		return kCommandLineError;
	}
	// This has to be settled here, before resolve_partition() fills in the same two fields and the
	// user's values can no longer be told apart.
	if (options.partition != 0 && (options.hasOffset || options.size != 0)) {
		fprintf(stderr, "mkyfs: --partition takes the offset and size from "
			"the partition table: leave out --offset and --size\n");
		return kCommandLineError;
	}
	if (options.hasOffset && options.size == 0) {
		fprintf(stderr, "mkyfs: --offset needs --size: the volume must not "
			"grow past its partition\n");
		return kCommandLineError;
	}
	// Compared only now because --node-size may come before --block-size. The default of 1024 fits
	// even the smallest block size.
	if (options.nodeSize > options.blockSize) {
		fprintf(stderr, "mkyfs: --node-size: may not exceed the block size\n");
		return kCommandLineError;
	}
	options.image = operands[0];
	options.directory = operands[1];
	return kCommandLineOK;
}

}	// namespace mkyfs
