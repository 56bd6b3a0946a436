// The root directory: mounted volumes (listed) and named links (found only
// by lookup).
#include <boot/vfs/vfs.h>

#include <new>
#include <stdlib.h>
#include <string.h>

// Volume names are compared through a buffer of this size, so longer names
// cannot be looked up. One byte more is read so that a cut name is not
// taken for its own 31-byte prefix.
static const size_t kVolumeNameBufferSize = 32;

namespace {

struct root_cookie {
	RootFileSystem::EntryList* list;
	RootFileSystem::entry* current;
	RootFileSystem::entry* next;
};

}	// namespace


RootFileSystem::RootFileSystem()
{
}


RootFileSystem::~RootFileSystem()
{
	while (entry* volume = fList.RemoveHead()) {
		volume->root->Release();
		delete volume;
	}
	while (entry* link = fLinks.RemoveHead()) {
		link->root->Release();
		delete link;
	}
}


status_t
RootFileSystem::Open(void** _cookie, int /*mode*/)
{
	// No reference is taken on the root: it lives until the hand-off.
	root_cookie* cookie = new(std::nothrow) root_cookie;
	if (cookie == nullptr)
		return STATUS_NO_MEMORY;
	cookie->list = &fList;
	cookie->current = nullptr;
	cookie->next = fList.Head();
	*_cookie = cookie;
	return STATUS_OK;
}


status_t
RootFileSystem::Close(void* cookie)
{
	delete (root_cookie*)cookie;
	return STATUS_OK;
}


Node*
RootFileSystem::LookupDontTraverse(const char* name)
{
	for (entry* link = fLinks.Head(); link != nullptr;
			link = EntryList::GetNext(link)) {
		if (strcmp(link->name, name) == 0) {
			link->root->Acquire();
			return link->root;
		}
	}

	char volumeName[kVolumeNameBufferSize + 1];
	for (entry* volume = fList.Head(); volume != nullptr;
			volume = EntryList::GetNext(volume)) {
		if (volume->root->GetName(volumeName, sizeof(volumeName)) != STATUS_OK)
			continue;
		volumeName[kVolumeNameBufferSize] = '\0';
		if (strlen(volumeName) < kVolumeNameBufferSize
			&& strcmp(volumeName, name) == 0) {
			volume->root->Acquire();
			return volume->root;
		}
	}
	return nullptr;
}


// Moves the cookie to the next volume entry; null after the last.
static RootFileSystem::entry*
advance(root_cookie* cookie)
{
	cookie->current = cookie->next;
	if (cookie->next != nullptr)
		cookie->next = RootFileSystem::EntryList::GetNext(cookie->next);
	return cookie->current;
}


status_t
RootFileSystem::GetNextEntry(void* cookie, char* nameBuffer, size_t bufferSize)
{
	entry* volume = advance((root_cookie*)cookie);
	if (volume == nullptr)
		return STATUS_ENTRY_NOT_FOUND;
	return volume->root->GetName(nameBuffer, bufferSize);
}


status_t
RootFileSystem::GetNextNode(void* cookie, Node** _node)
{
	entry* volume = advance((root_cookie*)cookie);
	if (volume == nullptr)
		return STATUS_ENTRY_NOT_FOUND;
	*_node = volume->root;
	return STATUS_OK;
}


status_t
RootFileSystem::Rewind(void* _cookie)
{
	root_cookie* cookie = (root_cookie*)_cookie;
	cookie->current = nullptr;
	cookie->next = cookie->list->Head();
	return STATUS_OK;
}


bool
RootFileSystem::IsEmpty()
{
	return fList.IsEmpty();
}


status_t
RootFileSystem::AddVolume(Directory* volume, boot::Partition* partition)
{
	entry* volumeEntry = new(std::nothrow) entry;
	if (volumeEntry == nullptr)
		return STATUS_NO_MEMORY;
	volume->Acquire();
	volumeEntry->name = nullptr;
	volumeEntry->root = volume;
	volumeEntry->partition = partition;
	fList.Add(volumeEntry);
	return STATUS_OK;
}


status_t
RootFileSystem::AddLink(const char* name, Directory* target)
{
	entry* link = new(std::nothrow) entry;
	if (link == nullptr)
		return STATUS_NO_MEMORY;
	target->Acquire();
	link->name = name;
	link->root = target;
	link->partition = nullptr;
	fLinks.Add(link);
	return STATUS_OK;
}


status_t
RootFileSystem::GetPartitionFor(Directory* volume,
	boot::Partition** _partition)
{
	for (entry* volumeEntry = fList.Head(); volumeEntry != nullptr;
			volumeEntry = EntryList::GetNext(volumeEntry)) {
		if (volumeEntry->root == volume) {
			*_partition = volumeEntry->partition;
			return STATUS_OK;
		}
	}
	return STATUS_ENTRY_NOT_FOUND;
}
