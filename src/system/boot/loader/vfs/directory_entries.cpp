// Loading every file of a directory: the settings files and the boot
// modules are read this way.
#include <boot/vfs/vfs.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>


// Hands the entries of an open directory, except "." and "..", to the load callback one by one. It
// closes fd on every way out, so the caller must not use it afterwards. The directory is opened
// again for a cookie separate from the descriptor's, and a failing callback is logged without
// stopping the loop.
status_t
load_directory_entries(int fd, directory_entry_loader load, void* data)
{
	Node* node = get_node_from(fd);
	if (node == nullptr || !S_ISDIR(node->Type())) {
		close(fd);
		return STATUS_ENTRY_NOT_FOUND;
	}
	Directory* directory = static_cast<Directory*>(node);

	void* cookie;
	if (directory->Open(&cookie, O_RDONLY) != STATUS_OK) {
		close(fd);
		return STATUS_OK;
	}

	char name[256];
	while (directory->GetNextEntry(cookie, name, sizeof(name)) == STATUS_OK) {
		if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
			continue;
		status_t status = load(directory, name, data);
		if (status != STATUS_OK)
			dprintf("Could not load \"%s\" error %x\n", name, status);
	}

	// The cookie goes back first, while fd still keeps the directory open.
	directory->Close(cookie);
	close(fd);
	return STATUS_OK;
}
