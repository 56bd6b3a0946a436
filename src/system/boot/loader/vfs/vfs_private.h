// Internals shared by the file layer's sources.
#ifndef LOADER_VFS_PRIVATE_H
#define LOADER_VFS_PRIVATE_H

#include <boot/vfs/vfs.h>

// Resolves the writable path copy below directory (cutting it up); the node
// comes with a reference for the caller.
status_t get_node_for_path(Directory* directory, char* path, Node** _node);

// Like get_node_for_path() on a private copy of path.
status_t resolve_path(Directory* directory, const char* path, Node** _node);

// Replaces the symbolic link `link` (found in directory; its reference is
// consumed) by the node it points to, with a reference for the caller, or
// null. Chains deeper than kMaxSymbolicLinkDepth end in null and make the
// path resolution report STATUS_LINK_LIMIT.
Node* follow_link(Directory* directory, Node* link);

#endif
