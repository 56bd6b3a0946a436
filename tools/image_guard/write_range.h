// Whether a writer may put its bytes into an image: never over partition
// table structures or across a partition's bounds, and, unless forced, never
// over data the user would miss (a partition table or a foreign file system
// when the whole file is replaced; a file system that begins outside the
// range and reaches into it).
#ifndef IMAGE_GUARD_WRITE_RANGE_H
#define IMAGE_GUARD_WRITE_RANGE_H

#include <string>

#include "ImageLayout.h"

namespace image_guard {

struct WriteVerdict {
	bool allowed = true;
	bool forceable = false;	// --force would allow it
	std::string reason;		// one line, when not allowed
};

// The write of `range` into the existing image `layout` describes. With
// replacesFile the writer truncates the file and writes from byte 0; the
// range is then what it writes. `ownFileSystem` names the file system the
// writer makes (an old one of that kind at the range's start is its own
// earlier output, replaced without asking).
WriteVerdict check_write_range(const ImageLayout& layout,
	const ByteRange& range, bool replacesFile, const char* ownFileSystem);

// The byte range of partition `number` (numbered as sgdisk and sfdisk do).
// False with a one-line reason when there is no such partition, it is an
// extended container, or it does not lie inside the image.
bool partition_range(const ImageLayout& layout, uint32_t number,
	ByteRange& range, std::string& reason);

}	// namespace image_guard

#endif
