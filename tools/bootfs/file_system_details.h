// What the loader's node interface leaves out (permission bits, times),
// read from the file systems that keep them.
#ifndef BOOTFS_FILE_SYSTEM_DETAILS_H
#define BOOTFS_FILE_SYSTEM_DETAILS_H

#include "entries.h"

// Adds mode bits and the modification time of `node`, an entry of the
// volume whose root is `volumeRoot`, when its file system keeps them.
void add_file_system_details(Node* volumeRoot, Node* node, EntryInfo& info);

#endif
