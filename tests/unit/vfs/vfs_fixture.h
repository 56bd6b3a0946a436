// What the file-layer tests share: a started loader (heap, root), and nodes
// the in-memory volume helper lacks: symbolic links, and directories that
// hold any node, count their opens and may create files.
#ifndef TEST_VFS_FIXTURE_H
#define TEST_VFS_FIXTURE_H

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boot/memory/heap.h>
#include <boot/vfs/vfs.h>
#include <host_platform.h>
#include <host_vfs.h>
#include <support/status.h>

#include "helpers/memory_volume.h"

namespace test {

// Reachable from a global, so the leak checker sees nodes that only the
// loader's own (unscanned) heap still points to.
inline void
copy_text(char* buffer, const std::string& text, size_t bufferSize)
{
	if (bufferSize == 0)
		return;
	size_t length = std::min(text.size(), bufferSize - 1);
	memcpy(buffer, text.data(), length);
	buffer[length] = '\0';
}


inline std::set<Node*>&
vfs_test_nodes()
{
	static std::set<Node*>* nodes = new std::set<Node*>;
	return *nodes;
}


class LinkNode : public Node {
public:
	// A null target makes ReadLink fail.
	explicit LinkNode(const char* target)
		:
		fTarget(target != nullptr ? target : ""),
		fBroken(target == nullptr)
	{
		vfs_test_nodes().insert(this);
	}

	~LinkNode() override { vfs_test_nodes().erase(this); }

	ssize_t ReadAt(void*, off_t, void*, size_t) override
		{ return STATUS_NOT_ALLOWED; }
	ssize_t WriteAt(void*, off_t, const void*, size_t) override
		{ return STATUS_NOT_ALLOWED; }

	status_t ReadLink(char* buffer, size_t bufferSize) override
	{
		if (fBroken)
			return STATUS_IO_ERROR;
		copy_text(buffer, fTarget, bufferSize);
		return STATUS_OK;
	}

	int32 Type() const override { return kQueltTypeLink; }
	off_t Size() const override { return fTarget.size(); }
	int32 References() const { return fRefCount; }

private:
	std::string fTarget;
	bool fBroken;
};


class TestDirectory : public Directory {
public:
	explicit TestDirectory(const std::string& name, ino_t inode = 1,
			bool writable = false)
		:
		fName(name),
		fInode(inode),
		fWritable(writable)
	{
		vfs_test_nodes().insert(this);
	}

	~TestDirectory() override
	{
		for (auto& entry : fEntries)
			entry.second->Release();
		vfs_test_nodes().erase(this);
	}

	// Takes over the creator's reference.
	template<typename T>
	T* Add(const std::string& name, T* node)
	{
		fEntries.push_back({name, node});
		return node;
	}

	TestDirectory* AddDirectory(const std::string& name, ino_t inode = 1,
		bool writable = false)
	{
		return Add(name, new TestDirectory(name, inode, writable));
	}

	MemoryFile* AddFile(const std::string& name, const std::string& data,
		ino_t inode = 7)
	{
		return Add(name, new MemoryFile(name, data, inode));
	}

	LinkNode* AddLink(const std::string& name, const char* target)
	{
		return Add(name, new LinkNode(target));
	}

	// An entry that the listing shows but a lookup does not find.
	void AddGhost(const std::string& name) { fGhosts.push_back(name); }

	status_t Open(void** _cookie, int mode) override
	{
		fOpens++;
		*_cookie = new size_t(0);
		return Directory::Open(_cookie, mode);
	}

	status_t Close(void* cookie) override
	{
		fCloses++;
		delete (size_t*)cookie;
		return Directory::Close(cookie);
	}

	status_t GetName(char* buffer, size_t bufferSize) const override
	{
		if (buffer == nullptr || bufferSize == 0)
			return STATUS_BAD_VALUE;
		copy_text(buffer, fName, bufferSize);
		return STATUS_OK;
	}

	ino_t Inode() const override { return fInode; }

	Node* LookupDontTraverse(const char* name) override
	{
		for (auto& entry : fEntries) {
			if (entry.first == name) {
				entry.second->Acquire();
				return entry.second;
			}
		}
		return nullptr;
	}

	// The listing: ".", "..", the entries, then the ghosts.
	status_t GetNextEntry(void* cookie, char* buffer,
		size_t bufferSize) override
	{
		size_t& index = *(size_t*)cookie;
		std::vector<std::string> names = {".", ".."};
		for (auto& entry : fEntries)
			names.push_back(entry.first);
		names.insert(names.end(), fGhosts.begin(), fGhosts.end());
		if (index >= names.size())
			return STATUS_ENTRY_NOT_FOUND;
		copy_text(buffer, names[index++], bufferSize);
		return STATUS_OK;
	}

	status_t GetNextNode(void* cookie, Node** _node) override
	{
		size_t& index = *(size_t*)cookie;
		if (index >= fEntries.size())
			return STATUS_ENTRY_NOT_FOUND;
		*_node = fEntries[index++].second;
		(*_node)->Acquire();
		return STATUS_OK;
	}

	status_t Rewind(void* cookie) override
	{
		*(size_t*)cookie = 0;
		return STATUS_OK;
	}

	bool IsEmpty() override { return fEntries.empty(); }

	status_t CreateFile(const char* name, mode_t permissions,
		Node** _node) override
	{
		if (!fWritable)
			return Directory::CreateFile(name, permissions, _node);
		lastPermissions = permissions;
		MemoryFile* file = AddFile(name, "", 99);
		file->Acquire();
		*_node = file;
		return STATUS_OK;
	}

	int32 References() const { return fRefCount; }
	int32 Opens() const { return fOpens; }
	int32 Closes() const { return fCloses; }

	mode_t lastPermissions = 0;

private:
	std::string fName;
	ino_t fInode;
	bool fWritable;
	std::vector<std::pair<std::string, Node*>> fEntries;
	std::vector<std::string> fGhosts;
	int32 fOpens = 0;
	int32 fCloses = 0;
};


// A started loader: heap and root directory.
class VfsTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_EQ(heap_init(&fArgs), STATUS_OK);
		ASSERT_EQ(vfs_init(&fArgs), STATUS_OK);
	}

	// A volume in the root, named `name`; the root keeps a reference.
	TestDirectory* AddVolume(const std::string& name, ino_t inode = 1)
	{
		TestDirectory* volume = new TestDirectory(name, inode);
		EXPECT_EQ(gRoot->AddVolume(volume, nullptr), STATUS_OK);
		volume->Release();
		return volume;
	}

	stage2_args fArgs = {};
};

}	// namespace test

#endif
