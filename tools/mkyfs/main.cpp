// mkyfs: builds a YFS volume from a host directory tree.
#include "image_target.h"
#include "options.h"
#include "tool_version.h"
#include "volume_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace mkyfs;

// Unit to which an automatically sized volume is rounded up.
static const uint64_t kMiB = 1 << 20;

// Finds the smallest shift whose power of two reaches the value, so the result is exact just for
// powers of two: 2048 gives 11. The block sizes that the option parser accepts all qualify.
static uint32_t
log2_of(uint32_t value)
{
	uint32_t shift = 0;
	while ((uint32_t(1) << shift) < value)
		shift++;
	return shift;
}

// Chooses the block count and places the tree; prints why it cannot.
static bool
plan(const Options& options, SourceNode& root, VolumeParameters& parameters,
	uint64_t& usedBlocks)
{
	uint64_t size = options.size;
	if (size == 0) {
		// Zero means that the search gave up without finding a size that works.
		uint64_t needed = blocks_needed(root, parameters);
		if (needed == 0) {
			fprintf(stderr, "mkyfs: %s: cannot lay out this tree\n",
				options.directory.c_str());
			return false;
		}
		// Rounds up to whole MiB: 600 blocks of 2048 bytes are 1228800 bytes, which become 2 MiB,
		// or 1024 blocks.
		size = (needed * options.blockSize + kMiB - 1) / kMiB * kMiB;
	}
	// A tail shorter than a block is left out of the volume.
	parameters.numBlocks = size / options.blockSize;
	if (parameters.numBlocks < uint64_t(kMinimumBlocks)) {
		fprintf(stderr, "mkyfs: --size: %llu bytes are too few; a volume "
			"needs at least %lld blocks of %u bytes\n",
			(unsigned long long)size, (long long)kMinimumBlocks,
			options.blockSize);
		return false;
	}
	// A block's group number is its block number shifted right by agShift, and this keeps that
	// number below INT32_MAX.
	if ((parameters.numBlocks >> options.agShift) >= INT32_MAX) {
		fprintf(stderr, "mkyfs: --size: %llu bytes are more than a volume "
			"can address\n", (unsigned long long)size);
		return false;
	}
	// This run settles the block numbers stored in the tree. Those left by blocks_needed() belong
	// to a trial size and are replaced here, where numBlocks is the value that write_volume() also
	// gets.
	if (plan_volume(root, parameters, usedBlocks))
		return true;

	uint64_t needed = blocks_needed(root, parameters);
	fprintf(stderr, "mkyfs: the tree below %s does not fit in %llu bytes; "
		"it needs about %llu bytes\n", options.directory.c_str(),
		(unsigned long long)size,
		(unsigned long long)(needed * options.blockSize));
	return false;
}

// Opens IMAGE: a new file of the volume's size, or with --offset the
// existing image, which must hold the whole range.
static int
open_image(const Options& options, uint64_t imageBytes)
{
	if (!options.hasOffset) {
		int fd = open(options.image.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
			0644);
		if (fd < 0) {
			fprintf(stderr, "mkyfs: %s: %s\n", options.image.c_str(),
				strerror(errno));
			return -1;
		}
		struct stat info;
		// Extending the emptied file makes unwritten blocks read as zeros. A device node has a
		// fixed size, so it is not resized.
		if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)
			&& ftruncate(fd, imageBytes) != 0) {
			fprintf(stderr, "mkyfs: %s: %s\n", options.image.c_str(),
				strerror(errno));
			close(fd);
			return -1;
		}
		return fd;
	}

	// Without O_CREAT and O_TRUNC, a missing image is an error and the bytes around the volume
	// survive.
	int fd = open(options.image.c_str(), O_WRONLY);
	if (fd < 0) {
		fprintf(stderr, "mkyfs: %s: %s\n", options.image.c_str(),
			strerror(errno));
		return -1;
	}
	off_t imageSize = lseek(fd, 0, SEEK_END);
	// The offset is tested first so that the subtraction cannot wrap, as offset plus size could.
	// In a 100 MiB image, offset 90 MiB leaves 10 MiB, so a size of 20 MiB is refused.
	if (imageSize < 0 || options.offset > uint64_t(imageSize)
		|| options.size > uint64_t(imageSize) - options.offset) {
		fprintf(stderr, "mkyfs: %s: the image has %lld bytes; a volume of "
			"%llu bytes at offset %llu does not fit in it\n",
			options.image.c_str(), (long long)imageSize,
			(unsigned long long)options.size,
			(unsigned long long)options.offset);
		close(fd);
		return -1;
	}
	return fd;
}

int
main(int argc, char** argv)
{
	Options options;
	CommandLineResult result = parse_options(argc, argv, options);
	if (result != kCommandLineOK) {
		return end_command_line(result, "mkyfs", print_usage,
			print_tool_version);
	}

	// Comes before planning, which needs the size that the partition table supplies.
	if (!resolve_partition(options))
		return 1;

	std::unique_ptr<SourceNode> root = scan_source_tree(options.directory,
		options.name);
	if (!root)
		return 1;

	VolumeParameters parameters;
	parameters.geometry.blockSize = options.blockSize;
	parameters.geometry.blockShift = log2_of(options.blockSize);
	parameters.geometry.agShift = options.agShift;
	parameters.nodeSize = options.nodeSize;
	parameters.fragmentRun = options.fragmentRun;
	uint64_t usedBlocks;
	if (!plan(options, *root, parameters, usedBlocks))
		return 1;

	// A new image gets the size asked for, even past the last whole block.
	uint64_t imageBytes = options.size != 0 ? options.size
		: parameters.numBlocks * options.blockSize;
	// Must run before open_image(), which may truncate what the image holds.
	if (!check_image_target(options, imageBytes))
		return 1;
	int fd = open_image(options, imageBytes);
	if (fd < 0)
		return 1;
	bool ok = write_volume(fd, options.offset, *root, parameters,
		options.image);
	// Closing can report a write error that was delayed until now, so it counts as a failure of
	// the whole run. The descriptor is closed even when writing failed.
	if (close(fd) != 0 && ok) {
		fprintf(stderr, "mkyfs: %s: %s\n", options.image.c_str(),
			strerror(errno));
		ok = false;
	}
	if (!ok) {
		// A new image that is incomplete is removed, while an image written at an offset holds
		// other data and stays.
		if (!options.hasOffset)
			unlink(options.image.c_str());
		return 1;
	}
	printf("%s: YFS volume \"%s\": %llu blocks of %u bytes, %llu in use\n",
		options.image.c_str(), options.name.c_str(),
		(unsigned long long)parameters.numBlocks, options.blockSize,
		(unsigned long long)usedBlocks);
	return 0;
}
