// An in-memory directory tree of loader nodes for tests: files with given
// bytes and inode numbers, directories listing "." and ".." first like the
// disk file systems do. Every node stays registered until it is deleted,
// so nodes the loader keeps until the process ends are not leaks.
#ifndef TEST_MEMORY_VOLUME_H
#define TEST_MEMORY_VOLUME_H

#include <string>
#include <utility>
#include <vector>

#include <boot/vfs/vfs.h>

namespace test {

class MemoryFile : public Node {
public:
	MemoryFile(const std::string& name, const std::string& data, ino_t inode);
	~MemoryFile() override;

	ssize_t ReadAt(void* cookie, off_t pos, void* buffer,
		size_t bufferSize) override;
	ssize_t WriteAt(void* cookie, off_t pos, const void* buffer,
		size_t bufferSize) override;
	status_t GetName(char* buffer, size_t bufferSize) const override;
	int32 Type() const override;
	off_t Size() const override;
	ino_t Inode() const override;

	// Reads fail with this status once `failAfter` bytes were served
	// (negative: never).
	void SetReadFailure(off_t failAfter, status_t status);
	// Size() reports this instead of the data's size (negative: the data's).
	void SetReportedSize(off_t size) { fReportedSize = size; }
	int32 References() const { return fRefCount; }

private:
	std::string fName;
	std::string fData;
	ino_t fInode;
	off_t fFailAfter;
	status_t fFailStatus;
	off_t fReportedSize;
};

class MemoryDirectory : public Directory {
public:
	explicit MemoryDirectory(const std::string& name, ino_t inode = 1);
	~MemoryDirectory() override;

	status_t Open(void** _cookie, int mode) override;
	status_t Close(void* cookie) override;
	status_t GetName(char* buffer, size_t bufferSize) const override;
	ino_t Inode() const override;
	Node* LookupDontTraverse(const char* name) override;
	status_t GetNextEntry(void* cookie, char* buffer,
		size_t bufferSize) override;
	status_t GetNextNode(void* cookie, Node** _node) override;
	status_t Rewind(void* cookie) override;
	bool IsEmpty() override;

	// The tree keeps one reference on each child.
	MemoryFile* AddFile(const std::string& name, const std::string& data,
		ino_t inode);
	MemoryDirectory* AddDirectory(const std::string& name, ino_t inode = 1);
	// Creates the directories of a "a/b/c" path as needed.
	MemoryDirectory* MakePath(const std::string& path);
	MemoryFile* AddFileAt(const std::string& path, const std::string& data,
		ino_t inode);

	int32 References() const { return fRefCount; }

private:
	std::string fName;
	ino_t fInode;
	std::vector<std::pair<std::string, Node*>> fEntries;
};

// Bytes of a host file ("" when it cannot be read).
std::string read_host_file(const std::string& path);

}	// namespace test

#endif
