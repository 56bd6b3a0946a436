// A whole disk that the firmware offers through Block I/O, as a read-only
// device node.
#ifndef EFI_DEVICE_H
#define EFI_DEVICE_H

#include <boot/vfs/vfs.h>

#include "protocols/efi_block_io.h"

class EfiDevice : public Node {
public:
	explicit EfiDevice(EFI_BLOCK_IO_PROTOCOL* blockIo);
	virtual ~EfiDevice();

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize);
	virtual ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t bufferSize);

	virtual off_t Size() const;
	virtual uint32 BlockSize() const;

	// Whether the firmware device is a disk the loader can use: a medium is
	// present, it is not one of the firmware's own partition devices, and
	// its blocks are of a size the loader reads.
	static bool IsUsableDisk(const EFI_BLOCK_IO_PROTOCOL* blockIo);

private:
	ssize_t _ReadBlocks(uint64 firstBlock, uint64 blockCount, uint8* buffer);

	EFI_BLOCK_IO_PROTOCOL* fBlockIo;
};

#endif
