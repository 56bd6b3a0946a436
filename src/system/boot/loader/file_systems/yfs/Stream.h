// An inode's data stream: finds the run holding a byte through the direct,
// indirect and double-indirect runs, and reads bytes through them.
#ifndef YFS_STREAM_H
#define YFS_STREAM_H

#include "Volume.h"

class Node;

namespace YFS {

class Stream : public yfs_inode {
public:
	Stream(Volume& volume, const block_run& run);
	Stream(Volume& volume, off_t inodeBlock);

	// The inode's own checks, and that it is where its number says and no
	// larger than the volume.
	status_t InitCheck() const;
	Volume& GetVolume() const { return *fVolume; }

	off_t Size() const { return data.size; }
	uint64 InodeNumber() const;

	// The run holding byte `pos` and the stream offset at which it begins.
	status_t FindBlockRun(off_t pos, block_run& run, off_t& offset) const;
	// Reads up to *_length bytes; *_length receives the bytes delivered.
	status_t ReadAt(off_t pos, uint8* buffer, size_t* _length) const;
	status_t ReadLink(char* buffer, size_t bufferSize) const;
	// The node's name from the small-data region of the inode block.
	status_t GetName(char* buffer, size_t bufferSize) const;

	// The node for the inode at that block, with its creation reference;
	// null when the inode is invalid or memory is short.
	static Node* NodeFactory(Volume& volume, off_t inodeBlock);

private:
	void Load(off_t inodeBlock);
	status_t FindDirect(off_t pos, block_run& run, off_t& offset) const;
	status_t FindIndirect(off_t pos, block_run& run, off_t& offset) const;
	status_t FindDoubleIndirect(off_t pos, block_run& run,
		off_t& offset) const;
	status_t ReadRunEntry(const block_run& array, int64 index, uint8* block,
		off_t& loadedBlock, block_run& entry) const;

	Volume* fVolume;
	// The block the inode was read from.
	off_t fInodeBlock;
};

}	// namespace YFS

#endif
