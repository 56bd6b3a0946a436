// Regular files and symbolic links of a YFS volume.
#ifndef YFS_FILE_H
#define YFS_FILE_H

#include <boot/vfs/vfs.h>

#include "Stream.h"

namespace YFS {

class File : public Node {
public:
	explicit File(const Stream& stream);
	virtual ~File();

	status_t InitCheck() const { return fStream.InitCheck(); }

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize);
	virtual ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t bufferSize);

	virtual status_t GetName(char* nameBuffer, size_t bufferSize) const;
	virtual int32 Type() const;
	virtual off_t Size() const;
	virtual ino_t Inode() const;

	const Stream& GetStream() const { return fStream; }

protected:
	Stream fStream;
};

// The target is read with ReadLink; the data cannot be read or written.
class Link : public File {
public:
	explicit Link(const Stream& stream);
	virtual ~Link();

	virtual ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize);
	virtual ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t bufferSize);

	virtual status_t ReadLink(char* buffer, size_t bufferSize);
	virtual int32 Type() const;
};

}	// namespace YFS

#endif
