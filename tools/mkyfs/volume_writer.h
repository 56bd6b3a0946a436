// Writes a planned volume into an image file, inside the byte range
// [offset, offset + numBlocks * blockSize) and nowhere else.
#ifndef MKYFS_VOLUME_WRITER_H
#define MKYFS_VOLUME_WRITER_H

#include "volume_plan.h"

namespace mkyfs {

// `fd` is open for writing; `offset` is the volume's first byte in it.
bool write_volume(int fd, uint64_t offset, const SourceNode& root,
	const VolumeParameters& parameters, const std::string& imagePath);

}	// namespace mkyfs

#endif
