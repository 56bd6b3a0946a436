/*
 * Turns the arguments of mkbootdisk into a filled Options and holds the help text. parse_options
 * describes the accepted options to the shared command line reader and gives it a callback, so an
 * option reaches apply_option as a name and a value and is checked and stored there. The operands
 * come back separately and are stored last, once their count is right. Messages about bad values
 * go to stderr from here; the caller gets a result code.
 */
#include "options.h"

#include <byte_count.h>
#include <command_line.h>

#include <cstring>

namespace mkbootdisk {

void
print_usage(FILE* stream)
{
	// The text is passed as the format string itself, so a percent sign added to it has to be
	// doubled.
	fprintf(stream,
		"Usage: mkbootdisk [OPTIONS] OUTPUT TREE\n"
		"\n"
		"Makes a bootable GPT disk image OUTPUT for QEMU or a USB stick: an\n"
		"EFI system partition (FAT32) holding EFI/BOOT/BOOTX64.EFI, and a\n"
		"Quelt system partition holding a YFS volume made from the directory\n"
		"TREE (which needs a \"system\" directory, normally with\n"
		"system/kernel_x86_64). OUTPUT is created or replaced only once the\n"
		"whole image is written; nothing is left behind on failure. An\n"
		"OUTPUT that holds a partition table or a file system is replaced\n"
		"only with --force. OUTPUT\n"
		"must be a file (not a device, not one of the inputs, not inside\n"
		"TREE); copy the image to a USB stick with e.g.\n"
		"  dd if=OUTPUT of=/dev/sdX bs=4M conv=fsync\n"
		"\n"
		"  --size BYTES            size of the whole disk (default: the tree\n"
		"                          plus room); the system partition gets what\n"
		"                          the other partitions leave\n"
		"  --loader FILE           the EFI loader (default: BOOTX64.EFI of the\n"
		"                          build this tool belongs to)\n"
		"  --sector-size 512|4096  logical sector size of the disk (default\n"
		"                          512)\n"
		"  --esp-size BYTES        size of the EFI system partition (default:\n"
		"                          the smallest FAT32 volume mtools and the\n"
		"                          firmware accept: 64M, or 288M with 4096-byte\n"
		"                          sectors)\n"
		"  --esp-file SRC:DEST     also copy the file SRC to DEST on the ESP\n"
		"                          (repeatable; DEST like EFI/quelt/notes.txt)\n"
		"  --data-partition BYTES  add an empty data partition of this size\n"
		"  --force                 replace an OUTPUT that holds a partition\n"
		"                          table or a file system\n"
		"  -h, --help              show this text\n"
		"  --version               show the version\n"
		"\n"
		"BYTES may end in K, M, G or T (powers of 1024). Needs mkfs.fat\n"
		"(dosfstools), mmd and mcopy (mtools), and mkyfs of the same build.\n"
		"Boot the image with e.g.\n"
		"  qemu-system-x86_64 -machine q35 -m 512M \\\n"
		"    -drive if=pflash,format=raw,readonly=on,file=OVMF_CODE_4M.fd \\\n"
		"    -drive if=pflash,format=raw,file=OVMF_VARS_4M.fd \\\n"
		"    -drive if=virtio,format=raw,file=OUTPUT -serial stdio\n");
}

// Zero is refused along with malformed text because Options uses 0 to mean that a size was not
// given; "--data-partition 0" would otherwise look the same as leaving the option out.
static bool
parse_size(const char* option, const char* text, uint64_t& value)
{
	if (parse_byte_count(text, value) && value > 0)
		return true;
	fprintf(stderr, "mkbootdisk: %s: not a byte count: \"%s\"\n", option, text);
	return false;
}

static bool
parse_esp_file(const char* text, EspFile& file)
{
	// Splitting at the last colon lets SRC contain colons: "a:b:EFI/x.txt" gives source "a:b" and
	// destination "EFI/x.txt". DEST can therefore hold none. An empty half on either side is
	// refused.
	const char* colon = strrchr(text, ':');
	if (colon == nullptr || colon == text || colon[1] == '\0') {
		fprintf(stderr, "mkbootdisk: --esp-file: expected SRC:DEST, got "
			"\"%s\"\n", text);
		return false;
	}
	file.source.assign(text, colon - text);
	file.destination = colon + 1;
	return true;
}

static bool
apply_option(Options& options, const std::string& option, const char* value)
{
	if (option == "--force") {
		options.force = true;
		return true;
	}
	if (option == "--loader") {
		options.loader = value;
		return true;
	}
	if (option == "--esp-file") {
		EspFile file;
		if (!parse_esp_file(value, file))
			return false;
		options.espFiles.push_back(file);
		return true;
	}
	// The options handled above have returned by now; what is left is parsed as a positive size.
	// It goes into a local first, so a bad value leaves options as it was.
	uint64_t number;
	if (!parse_size(option.c_str(), value, number))
		return false;
	if (option == "--size")
		options.size = number;
	else if (option == "--esp-size")
		options.espSize = number;
	else if (option == "--data-partition")
		options.dataPartitionSize = number;
	else if (option == "--sector-size") {
		if (number != 512 && number != 4096) {
			fprintf(stderr, "mkbootdisk: --sector-size: %s is neither 512 nor "
				"4096\n", value);
			return false;
		}
		options.sectorSize = number;
	}
	return true;
}

CommandLineResult
parse_options(int argc, char** argv, Options& options)
{
	// The first list names the options that take a value, the second those that stand alone. A
	// name added to the first also needs a branch in apply_option: without one its value would be
	// parsed as a size and then dropped without a message.
	CommandLineSyntax syntax = { "mkbootdisk", { "--size", "--loader",
		"--sector-size", "--esp-size", "--esp-file", "--data-partition" },
		{ "--force" } };
	std::vector<std::string> operands;
	CommandLineResult result = read_command_line(argc, argv, syntax,
			[&options](const std::string& option, const char* value) {
				return apply_option(options, option, value);
			}, operands);
	if (result != kCommandLineOK)
		return result;
	if (operands.size() != 2) {
		fprintf(stderr, "mkbootdisk: expected OUTPUT and TREE, got %zu "
			"operand%s\n", operands.size(), operands.size() == 1 ? "" : "s");
		return kCommandLineError;
	}
	options.output = operands[0];
	options.tree = operands[1];
	return kCommandLineOK;
}

}	// namespace mkbootdisk
