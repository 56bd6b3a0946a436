/*
 * Settles which bytes of an image mkyfs may write, going by the layout the image already holds.
 * resolve_partition() turns a partition number into an offset and size in the options, and
 * check_image_target() then judges the resulting range, so it has to run second. Both read the
 * layout afresh and print the reason when they return false.
 */
#include "image_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "ImageLayout.h"
#include "write_range.h"

namespace mkyfs {

namespace {

// Reads what IMAGE holds; false (with the message printed) when it cannot.
bool
read_layout(const std::string& image, image_guard::ImageLayout& layout)
{
	int fd = open(image.c_str(), O_RDONLY);
	if (fd < 0) {
		fprintf(stderr, "mkyfs: %s: %s\n", image.c_str(), strerror(errno));
		return false;
	}
	std::string error;
	bool ok = layout.Read(fd, error);
	close(fd);
	if (!ok)
		fprintf(stderr, "mkyfs: %s: %s\n", image.c_str(), error.c_str());
	return ok;
}

}	// namespace


bool
resolve_partition(Options& options)
{
	if (options.partition == 0)
		return true;
	image_guard::ImageLayout layout;
	if (!read_layout(options.image, layout))
		return false;
	image_guard::ByteRange range;
	std::string reason;
	if (!image_guard::partition_range(layout, options.partition, range,
			reason)) {
		fprintf(stderr, "mkyfs: %s: %s\n", options.image.c_str(),
			reason.c_str());
		return false;
	}
	options.offset = range.offset;
	options.size = range.size;
	// From here on the partition is treated like a range given by offset and size.
	options.hasOffset = true;
	return true;
}


bool
check_image_target(const Options& options, uint64_t imageBytes)
{
	// A missing image or an empty regular file has no layout to protect. The type is tested too
	// because a block device may also report size 0 while holding data.
	struct stat info;
	if (!options.hasOffset && (stat(options.image.c_str(), &info) != 0
			|| (S_ISREG(info.st_mode) && info.st_size == 0)))
		return true;

	image_guard::ImageLayout layout;
	if (!read_layout(options.image, layout))
		return false;
	// The bounds test subtracts instead of adding offset and size, which could overflow. With an
	// image of 1000 bytes, offset 900 and size 200, 200 exceeds the remaining 100 and the function
	// returns true without a verdict.
	image_guard::ByteRange range = { options.offset,
		options.hasOffset ? options.size : imageBytes };
	// open_image() says why a range past the image's end does not fit.
	if (options.hasOffset && (range.offset > layout.ImageSize()
			|| range.size > layout.ImageSize() - range.offset))
		return true;
	image_guard::WriteVerdict verdict = image_guard::check_write_range(layout,
		range, !options.hasOffset, "YFS");
	// The force option overrides only a refusal marked forceable; any other stands.
	if (verdict.allowed || (verdict.forceable && options.force))
		return true;
	fprintf(stderr, "mkyfs: %s: %s\n", options.image.c_str(),
		verdict.reason.c_str());
	return false;
}

}	// namespace mkyfs
