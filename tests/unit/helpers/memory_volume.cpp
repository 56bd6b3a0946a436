// In-memory loader nodes for tests.
#include "helpers/memory_volume.h"

#include <string.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include <host_vfs.h>
#include <support/status.h>

namespace test {

namespace {

// Reachable from a global, so the leak checker sees nodes that the loader
// still references from its own (unscanned) heap.
std::set<Node*>&
live_nodes()
{
	// The set is never deleted, so nodes destroyed late, during static destruction, can still
	// unregister.
	static std::set<Node*>* nodes = new std::set<Node*>;
	return *nodes;
}


// A name that does not fit is cut and still succeeds: "kernel" in a 4-byte buffer becomes "ker"
// plus the NUL.
status_t
copy_name(const std::string& name, char* buffer, size_t bufferSize)
{
	if (buffer == nullptr || bufferSize == 0)
		return STATUS_BAD_VALUE;
	size_t length = std::min(name.size(), bufferSize - 1);
	memcpy(buffer, name.data(), length);
	buffer[length] = '\0';
	return STATUS_OK;
}

}	// namespace


MemoryFile::MemoryFile(const std::string& name, const std::string& data,
		ino_t inode)
	:
	fName(name),
	fData(data),
	fInode(inode),
	fFailAfter(-1),
	fFailStatus(STATUS_IO_ERROR),
	fReportedSize(-1)
{
	live_nodes().insert(this);
}


MemoryFile::~MemoryFile()
{
	live_nodes().erase(this);
}


ssize_t
MemoryFile::ReadAt(void*, off_t pos, void* buffer, size_t bufferSize)
{
	if (pos < 0)
		return STATUS_BAD_VALUE;
	// Comes before the failure check, so a read at or past the end gives 0 even when failures are
	// set. It also keeps the subtraction below from wrapping.
	if ((size_t)pos >= fData.size())
		return 0;
	size_t length = std::min(bufferSize, fData.size() - (size_t)pos);
	// Fails the whole request, copying nothing, if its clamped end passes the limit. With a limit
	// of 512, 512 bytes at 0 succeed, but 513 bytes at 0 or one byte at 512 fail.
	if (fFailAfter >= 0 && pos + (off_t)length > fFailAfter)
		return fFailStatus;
	memcpy(buffer, fData.data() + pos, length);
	return length;
}


ssize_t
MemoryFile::WriteAt(void*, off_t, const void*, size_t)
{
	return STATUS_NOT_ALLOWED;
}


status_t
MemoryFile::GetName(char* buffer, size_t bufferSize) const
{
	return copy_name(fName, buffer, bufferSize);
}


int32
MemoryFile::Type() const
{
	return kQueltTypeFile;
}


// Changes only what is reported; ReadAt() goes on using the real data size, so a test can make the
// two disagree.
off_t
MemoryFile::Size() const
{
	return fReportedSize >= 0 ? fReportedSize : (off_t)fData.size();
}


ino_t
MemoryFile::Inode() const
{
	return fInode;
}


void
MemoryFile::SetReadFailure(off_t failAfter, status_t status)
{
	fFailAfter = failAfter;
	fFailStatus = status;
}


MemoryDirectory::MemoryDirectory(const std::string& name, ino_t inode)
	:
	fName(name),
	fInode(inode)
{
	live_nodes().insert(this);
}


MemoryDirectory::~MemoryDirectory()
{
	// Gives back the tree's reference instead of deleting the child, which a caller may have
	// acquired through a lookup.
	for (auto& entry : fEntries)
		entry.second->Release();
	live_nodes().erase(this);
}


// The cookie is a heap-allocated position: 0 and 1 stand for "." and "..", and entry i sits at i +
// 2. Close() frees it.
status_t
MemoryDirectory::Open(void** _cookie, int mode)
{
	*_cookie = new size_t(0);
	return Directory::Open(_cookie, mode);
}


status_t
MemoryDirectory::Close(void* cookie)
{
	delete (size_t*)cookie;
	return Directory::Close(cookie);
}


status_t
MemoryDirectory::GetName(char* buffer, size_t bufferSize) const
{
	return copy_name(fName, buffer, bufferSize);
}


ino_t
MemoryDirectory::Inode() const
{
	return fInode;
}


// The caller gets a reference of its own to release, also for ".". If names repeat, the entry
// added first wins.
Node*
MemoryDirectory::LookupDontTraverse(const char* name)
{
	if (strcmp(name, ".") == 0) {
		Acquire();
		return this;
	}
	for (auto& entry : fEntries) {
		if (entry.first == name) {
			entry.second->Acquire();
			return entry.second;
		}
	}
	return nullptr;
}


status_t
MemoryDirectory::GetNextEntry(void* cookie, char* buffer, size_t bufferSize)
{
	size_t& index = *(size_t*)cookie;
	if (index == 0 || index == 1) {
		// Incremented before the test below, so position 0 yields "." and position 1 yields "..".
		index++;
		return copy_name(index == 1 ? "." : "..", buffer, bufferSize);
	}
	if (index - 2 >= fEntries.size())
		return STATUS_ENTRY_NOT_FOUND;
	return copy_name(fEntries[index++ - 2].first, buffer, bufferSize);
}


status_t
MemoryDirectory::GetNextNode(void* cookie, Node** _node)
{
	size_t& index = *(size_t*)cookie;
	// Steps over the two dot names, which have no node here. The position is shared with
	// GetNextEntry(), so mixed calls continue from one another.
	if (index < 2)
		index = 2;
	if (index - 2 >= fEntries.size())
		return STATUS_ENTRY_NOT_FOUND;
	Node* node = fEntries[index++ - 2].second;
	node->Acquire();
	*_node = node;
	return STATUS_OK;
}


status_t
MemoryDirectory::Rewind(void* cookie)
{
	*(size_t*)cookie = 0;
	return STATUS_OK;
}


bool
MemoryDirectory::IsEmpty()
{
	return fEntries.empty();
}


// The returned pointer carries no reference for the caller. Names are not checked for duplicates.
MemoryFile*
MemoryDirectory::AddFile(const std::string& name, const std::string& data,
	ino_t inode)
{
	MemoryFile* file = new MemoryFile(name, data, inode);
	fEntries.emplace_back(name, file);
	return file;
}


MemoryDirectory*
MemoryDirectory::AddDirectory(const std::string& name, ino_t inode)
{
	MemoryDirectory* directory = new MemoryDirectory(name, inode);
	fEntries.emplace_back(name, directory);
	return directory;
}


// Empty components are skipped, so "/a//b" equals "a/b" and "" gives this directory. A file of the
// same name is not reused; a directory is added beside it.
MemoryDirectory*
MemoryDirectory::MakePath(const std::string& path)
{
	MemoryDirectory* directory = this;
	std::stringstream components(path);
	std::string component;
	while (std::getline(components, component, '/')) {
		if (component.empty())
			continue;
		MemoryDirectory* next = nullptr;
		for (auto& entry : directory->fEntries) {
			// The cast below holds because entries come only from AddFile() and AddDirectory(), so
			// each directory among them is a MemoryDirectory.
			if (entry.first == component
				&& (entry.second->Type() & kQueltTypeMask)
					== kQueltTypeDirectory)
				next = static_cast<MemoryDirectory*>(entry.second);
		}
		directory = next != nullptr ? next : directory->AddDirectory(component);
	}
	return directory;
}


MemoryFile*
MemoryDirectory::AddFileAt(const std::string& path, const std::string& data,
	ino_t inode)
{
	size_t slash = path.rfind('/');
	if (slash == std::string::npos)
		return AddFile(path, data, inode);
	return MakePath(path.substr(0, slash))->AddFile(path.substr(slash + 1),
		data, inode);
}


std::string
read_host_file(const std::string& path)
{
	std::ifstream file(path, std::ios::binary);
	std::stringstream data;
	data << file.rdbuf();
	return data.str();
}

}	// namespace test
