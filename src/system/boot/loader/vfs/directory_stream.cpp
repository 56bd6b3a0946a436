// Directory streams: opendir, readdir, rewinddir, closedir.
#include <boot/vfs/vfs.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <new>
#include <string.h>
#include <sys/stat.h>

#include "vfs_private.h"

// The stream holds two references on its directory: the lookup's and the
// one taken by Open.
struct __DIR {
	Directory* directory;
	// Set by the directory's Open and passed back to its GetNextEntry, Rewind and Close.
	void* cookie;
	// Overwritten by the next readdir on this stream, and freed with it by closedir.
	struct dirent entry;
};


// The directory is lent without a new reference, so the stream must stay open while it is used.
Directory*
directory_from(DIR* dir)
{
	return dir != nullptr ? dir->directory : nullptr;
}


DIR*
open_directory(Directory* base, const char* path)
{
	DIR* dir = new(std::nothrow) __DIR();
	if (dir == nullptr) {
		errno = STATUS_NO_MEMORY;
		return nullptr;
	}

	Node* node;
	status_t status = resolve_path(base, path, &node);
	if (status != STATUS_OK) {
		delete dir;
		errno = status;
		return nullptr;
	}
	// From here on the lookup's reference is held: the failure paths below release it, and on
	// success the stream keeps it until closedir.
	if ((node->Type() & S_IFMT) != S_IFDIR) {
		node->Release();
		delete dir;
		errno = 0;
		return nullptr;
	}

	dir->directory = static_cast<Directory*>(node);
	// Stays null for a node whose Open sets no cookie, such as the default Node::Open.
	dir->cookie = nullptr;
	status = node->Open(&dir->cookie, O_RDONLY);
	if (status != STATUS_OK) {
		node->Release();
		delete dir;
		errno = status;
		return nullptr;
	}
	return dir;
}


extern "C" DIR*
opendir(const char* path)
{
	return open_directory(gRoot, path);
}


extern "C" struct dirent*
readdir(DIR* dir)
{
	if (dir == nullptr) {
		errno = STATUS_BAD_VALUE;
		return nullptr;
	}

	struct dirent& entry = dir->entry;
	while (true) {
		status_t status = dir->directory->GetNextEntry(dir->cookie,
			entry.d_name, sizeof(entry.d_name));
		// The end of the directory is reported in the same way as an error: null, with the status
		// of GetNextEntry in errno.
		if (status != STATUS_OK) {
			errno = status;
			return nullptr;
		}
		entry.d_name[sizeof(entry.d_name) - 1] = '\0';

		entry.d_dev = 0;
		entry.d_pdev = 0;
		entry.d_pino = dir->directory->Inode();

		if (strcmp(entry.d_name, ".") == 0 || strcmp(entry.d_name, "..") == 0) {
			entry.d_ino = entry.d_pino;
			return &entry;
		}

		// Entries whose node cannot be looked up are skipped.
		Node* node = dir->directory->Lookup(entry.d_name, false);
		if (node == nullptr)
			continue;
		// The lookup did not follow links, so a symbolic link yields its own inode number and is
		// listed even if its target is missing.
		entry.d_ino = node->Inode();
		node->Release();
		return &entry;
	}
}


extern "C" void
rewinddir(DIR* dir)
{
	if (dir == nullptr) {
		errno = STATUS_BAD_VALUE;
		return;
	}
	status_t status = dir->directory->Rewind(dir->cookie);
	if (status != STATUS_OK)
		errno = status;
}


extern "C" int
closedir(DIR* dir)
{
	if (dir == nullptr)
		return 0;
	Directory* directory = dir->directory;
	// Open's reference goes back through Close, the lookup's through Release. Close comes first so
	// that the directory is still alive while it handles its cookie.
	directory->Close(dir->cookie);
	directory->Release();
	delete dir;
	return 0;
}
