/*
 * Presents a B+tree of names as a directory node of the boot loader's file system layer. Open
 * hands out a TreeIterator as the cookie, which the entry calls and Rewind move and Close deletes,
 * so each open has its own position over one shared tree. Lookups need no cookie and search the
 * tree directly. They and GetNextNode pass the value found to Stream::NodeFactory to obtain a
 * node.
 */
#include "Directory.h"

#include <new>
#include <stdio.h>
#include <string.h>

namespace YFS {

Directory::Directory(Volume& volume, const block_run& run)
	:
	fStream(volume, run),
	fTree(&fStream)
{
}

Directory::Directory(const Stream& stream)
	:
	fStream(stream),
	fTree(&fStream)
{
}

Directory::~Directory()
{
}

status_t
Directory::Open(void** _cookie, int mode)
{
	status_t status = Node::Open(_cookie, mode);
	if (status != STATUS_OK)
		return status;
	TreeIterator* iterator = new(std::nothrow) TreeIterator(&fTree);
	if (iterator == nullptr) {
		Release();
		return STATUS_NO_MEMORY;
	}
	*_cookie = iterator;
	return STATUS_OK;
}

status_t
Directory::Close(void* cookie)
{
	// The iterator goes first: Close may drop the last reference.
	delete (TreeIterator*)cookie;
	Node::Close(cookie);
	return STATUS_OK;
}

status_t
Directory::GetName(char* nameBuffer, size_t bufferSize) const
{
	if (nameBuffer == nullptr || bufferSize == 0)
		return STATUS_BAD_VALUE;
	const Volume& volume = fStream.GetVolume();
	if (fStream.inode_num == volume.SuperBlock().root_dir) {
		// strnlen bounds the read even if the volume name fills its field without a NUL, and the
		// copy is cut to leave room for the terminator.
		size_t length = min_c(strnlen(volume.Name(), kVolumeNameLength),
			bufferSize - 1);
		memcpy(nameBuffer, volume.Name(), length);
		nameBuffer[length] = '\0';
		return STATUS_OK;
	}
	return fStream.GetName(nameBuffer, bufferSize);
}

ino_t
Directory::Inode() const
{
	return fStream.InodeNumber();
}

Node*
Directory::LookupDontTraverse(const char* name)
{
	if (name == nullptr)
		return nullptr;
	size_t length = strlen(name);
	// Longer names would wrap the 16-bit key length into another name.
	if (length > kMaxKeyLength)
		return nullptr;
	off_t value;
	if (fTree.Find((const uint8*)name, length, &value) != STATUS_OK)
		return nullptr;
	return Stream::NodeFactory(fStream.GetVolume(), value);
}

status_t
Directory::GetNextEntry(void* cookie, char* nameBuffer, size_t bufferSize)
{
	TreeIterator* iterator = (TreeIterator*)cookie;
	if (iterator == nullptr || nameBuffer == nullptr)
		return STATUS_BAD_VALUE;
	// maxLength is 16 bits wide, so an uncapped 65536 would turn into 0.
	uint16 maxLength = min_c(bufferSize, (size_t)0xFFFF);
	while (true) {
		uint16 length;
		off_t value;
		status_t status = iterator->GetNextEntry(nameBuffer, &length,
			maxLength, &value);
		if (status != STATUS_BUFFER_OVERFLOW || bufferSize < kMaxNameLength + 1)
			return status;

		// Only a key of 256 bytes overflows a buffer that holds every
		// 255-byte name: it is legal in the tree but cannot be listed
		// whole, and a cut name would be missing or another entry's.
		char key[kMaxKeyLength + 1];
		// The overflow left the iterator in place, so this reads the same entry into a buffer
		// large enough for it and thereby steps past it; the loop then tries the next one.
		status = iterator->GetNextEntry(key, &length, sizeof(key), &value);
		if (status != STATUS_OK)
			return status;
		dprintf("yfs: directory %lld: entry with a %u-byte name not listed\n",
			(long long)Inode(), (unsigned)length);
	}
}

status_t
Directory::GetNextNode(void* cookie, Node** _node)
{
	TreeIterator* iterator = (TreeIterator*)cookie;
	if (iterator == nullptr || _node == nullptr)
		return STATUS_BAD_VALUE;
	char key[kMaxKeyLength + 1];
	uint16 length;
	off_t value;
	status_t status = iterator->GetNextEntry(key, &length, sizeof(key),
		&value);
	if (status != STATUS_OK)
		return status;
	*_node = Stream::NodeFactory(fStream.GetVolume(), value);
	// The iterator has already advanced, so an entry whose node cannot be made is not tried again
	// by the next call.
	return *_node != nullptr ? STATUS_OK : STATUS_ERROR;
}

status_t
Directory::Rewind(void* cookie)
{
	TreeIterator* iterator = (TreeIterator*)cookie;
	if (iterator == nullptr)
		return STATUS_BAD_VALUE;
	iterator->Rewind();
	return STATUS_OK;
}

bool
Directory::IsEmpty()
{
	bool specialKind = (fStream.mode
		& (kModeIndexDirectory | kModeAttributeDirectory)) != 0;
	TreeIterator iterator(&fTree);
	char name[kMaxKeyLength + 1];
	uint16 length;
	off_t value;
	for (int32 count = 1; iterator.GetNextEntry(name, &length, sizeof(name),
			&value) == STATUS_OK; count++) {
		// An ordinary directory may hold . and .. and still be empty. For index and attribute
		// directories one entry is enough, and testing specialKind first keeps strcmp away from
		// numeric index keys, which get no NUL.
		if (specialKind || count > 2
			|| (strcmp(name, ".") != 0 && strcmp(name, "..") != 0))
			return false;
	}
	return true;
}

}	// namespace YFS
