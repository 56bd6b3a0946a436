// Positioned reads of the area a partitioning module parses. In the loader
// the area is read through a descriptor; tests hand in a byte buffer, so the
// parsers can be checked on images built in memory.
#ifndef PARTITIONING_SYSTEMS_DISK_READER_H
#define PARTITIONING_SYSTEMS_DISK_READER_H

#include <SupportDefs.h>
#include <support/status.h>

class DiskReader {
public:
	// Bytes read (short at the end of the area), or a negative status.
	virtual ssize_t ReadAt(off_t pos, void* buffer, size_t size) = 0;

protected:
	~DiskReader() {}
};

// Reads through a loader descriptor with read_pos().
class DescriptorReader : public DiskReader {
public:
	explicit DescriptorReader(int fd) : fFD(fd) {}

	virtual ssize_t ReadAt(off_t pos, void* buffer, size_t size);

private:
	int fFD;
};

// Reads exactly `size` bytes: the read's error, STATUS_IO_ERROR when short.
status_t read_fully(DiskReader& reader, off_t pos, void* buffer, size_t size);

// block × blockSize as a device offset; false when it does not fit in off_t.
bool block_offset(uint64 block, uint32 blockSize, off_t* _offset);

#endif
