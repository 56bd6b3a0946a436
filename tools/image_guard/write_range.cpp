/*
 * Decides from an ImageLayout whether a write may go ahead. Replacing the whole file is judged by
 * what the image holds; any other write is tested against the image's end, the table structures,
 * the partition bounds and the file systems, in that order, and the first conflict gives the
 * verdict. Refusals that cannot be forced come before the one that can, so a forceable verdict on
 * a range means the stricter tests passed. partition_range supplies the range for a partition
 * number.
 */
#include "write_range.h"

namespace image_guard {

namespace {

WriteVerdict
refuse(const std::string& reason, bool forceable)
{
	WriteVerdict verdict;
	verdict.allowed = false;
	verdict.forceable = forceable;
	verdict.reason = reason;
	return verdict;
}


// Where a file system ends when its superblock does not say: at the end of
// its partition, or of the image.
ByteRange
file_system_extent(const ImageLayout& layout, const FoundFileSystem& found)
{
	ByteRange extent = { found.offset, found.size };
	// The claimed size counts only if it fits in the image. The subtraction cannot wrap, because
	// probe_file_system finds nothing at or beyond the image's end.
	if (found.size != 0 && found.size <= layout.ImageSize() - found.offset)
		return extent;
	extent.size = layout.ImageSize() - found.offset;
	for (const ImagePartition& partition : layout.Partitions()) {
		if (!partition.extended && partition.range.offset == found.offset)
			extent.size = partition.range.size;
	}
	return extent;
}


WriteVerdict
check_replacement(const ImageLayout& layout, const char* ownFileSystem)
{
	if (layout.HasPartitionTable()) {
		return refuse("holds " + layout.Description() + ", which replacing "
			"the file destroys: write into a partition (--partition N), or "
			"use --force to replace the whole file", true);
	}
	for (const FoundFileSystem& found : layout.FileSystems()) {
		// A file system of the caller's own kind may be replaced without force. ownFileSystem must
		// not be null, as it is compared with a std::string.
		if (found.name != ownFileSystem) {
			return refuse("holds a " + found.name + " file system, which "
				"replacing the file destroys; use --force to replace it", true);
		}
	}
	return WriteVerdict();
}

}	// namespace


WriteVerdict
check_write_range(const ImageLayout& layout, const ByteRange& range,
	bool replacesFile, const char* ownFileSystem)
{
	if (replacesFile)
		return check_replacement(layout, ownFileSystem);

	// The first test keeps the subtraction from wrapping. The checks below rely on both, since
	// Overlaps and Contains add offset and size.
	if (range.offset > layout.ImageSize()
		|| range.size > layout.ImageSize() - range.offset) {
		return refuse("the range " + range.Text() + " lies beyond the end of "
			"the image (" + std::to_string(layout.ImageSize()) + " bytes)",
			false);
	}
	for (const TableStructure& structure : layout.Structures()) {
		if (structure.range.Overlaps(range)) {
			return refuse("the range " + range.Text() + " overlaps "
				+ structure.name + " (" + structure.range.Text() + ")", false);
		}
	}
	for (const ImagePartition& partition : layout.Partitions()) {
		// A range wholly inside a partition passes, and so does one in a gap between partitions.
		// With a partition at bytes 1048576 to 2097151, a 2 MiB range from 1048576 overlaps it
		// without fitting and is refused.
		if (partition.range.Overlaps(range) && !partition.range.Contains(range)) {
			return refuse("the range " + range.Text() + " crosses the bounds "
				"of partition " + std::to_string(partition.number) + " ("
				+ partition.range.Text() + ")", false);
		}
	}
	for (const FoundFileSystem& found : layout.FileSystems()) {
		ByteRange extent = file_system_extent(layout, found);
		// A range that begins exactly where the file system does is let through as a replacement
		// of it; one that begins elsewhere would overwrite only a part.
		if (extent.Overlaps(range) && extent.offset != range.offset) {
			return refuse("the range " + range.Text() + " reaches into the "
				+ found.name + " file system at " + extent.Text()
				+ "; use --force to write anyway", true);
		}
	}
	return WriteVerdict();
}


bool
partition_range(const ImageLayout& layout, uint32_t number, ByteRange& range,
	std::string& reason)
{
	// Without a table the partition list is empty and this gives null; the table is tested first
	// so that the message names the real reason.
	const ImagePartition* partition = layout.FindPartition(number);
	if (!layout.HasPartitionTable()) {
		reason = "--partition " + std::to_string(number) + ": the image holds "
			"no partition table";
		return false;
	}
	if (partition == nullptr) {
		reason = "--partition " + std::to_string(number) + ": the "
			+ layout.Scheme() + " has no partition " + std::to_string(number);
		return false;
	}
	if (partition->extended) {
		reason = "--partition " + std::to_string(number) + ": partition "
			+ std::to_string(number) + " is an extended partition, a container "
			"of logical partitions (numbered from 5)";
		return false;
	}
	// Reading the tables does not limit partitions to the image, so that is checked here. range is
	// set only on success, reason only on failure.
	if (partition->range.offset > layout.ImageSize()
		|| partition->range.size
			> layout.ImageSize() - partition->range.offset) {
		reason = "--partition " + std::to_string(number) + ": partition "
			+ std::to_string(number) + " (" + partition->range.Text()
			+ ") ends beyond the image (" + std::to_string(layout.ImageSize())
			+ " bytes)";
		return false;
	}
	range = partition->range;
	return true;
}

}	// namespace image_guard
