// A YFS directory: its stream and the B+tree of its entries.
#ifndef YFS_DIRECTORY_H
#define YFS_DIRECTORY_H

#include <boot/vfs/vfs.h>

#include "BPlusTree.h"

namespace YFS {

class Directory : public ::Directory {
public:
	Directory(Volume& volume, const block_run& run);
	explicit Directory(const Stream& stream);
	virtual ~Directory();

	// Reports on the stream only; a tree that failed to set up shows later, when a lookup or an
	// iterator step returns an error.
	status_t InitCheck() const { return fStream.InitCheck(); }

	virtual status_t Open(void** _cookie, int mode);
	virtual status_t Close(void* cookie);

	virtual status_t GetName(char* nameBuffer, size_t bufferSize) const;
	virtual ino_t Inode() const;

	virtual Node* LookupDontTraverse(const char* name);
	virtual status_t GetNextEntry(void* cookie, char* nameBuffer,
		size_t bufferSize);
	virtual status_t GetNextNode(void* cookie, Node** _node);
	virtual status_t Rewind(void* cookie);
	virtual bool IsEmpty();

	const Stream& GetStream() const { return fStream; }
	BPlusTree& Tree() { return fTree; }

private:
	// Must stay declared before fTree: the tree's constructor reads through a pointer to this
	// member, so the stream has to exist first.
	Stream fStream;
	BPlusTree fTree;
};

}	// namespace YFS

#endif
