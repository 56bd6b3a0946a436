// Where in IMAGE the volume goes, and whether it may go there without
// destroying what the image already holds.
#ifndef MKYFS_IMAGE_TARGET_H
#define MKYFS_IMAGE_TARGET_H

#include <cstdint>

#include "options.h"

namespace mkyfs {

// With --partition: sets the offset and size from the partition table.
// Prints the reason and returns false when that partition cannot be used.
bool resolve_partition(Options& options);

// Checks the write of a volume of imageBytes (replacing IMAGE, or at the
// offset) against what IMAGE holds. Prints the one-line reason and returns
// false when it is refused. A missing or empty IMAGE is always fine.
bool check_image_target(const Options& options, uint64_t imageBytes);

}	// namespace mkyfs

#endif
