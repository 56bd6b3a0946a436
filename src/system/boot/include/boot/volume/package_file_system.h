// The package file system as the boot sequence uses it.
#ifndef BOOT_PACKAGE_FILE_SYSTEM_H
#define BOOT_PACKAGE_FILE_SYSTEM_H

#include <SupportDefs.h>

class Directory;
class PathBlocklist;

// Mounts the qpkg file open on fd (the caller keeps the descriptor) and
// returns the package root; systemDirectory is where the package settings
// are looked up.
status_t razerozev_mount_file(int fd, Directory* systemDirectory,
	Directory*& mountedDirectory);

// Hides the blocked paths in the package tree mounted at systemDirectory.
status_t razerozev_apply_path_blocklist(Directory* systemDirectory,
	const PathBlocklist& blocklist);

#endif
