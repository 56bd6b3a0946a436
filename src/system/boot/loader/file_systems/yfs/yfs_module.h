// Entry points of the YFS module (also reached through
// gYFSFileSystemModule).
#ifndef YFS_YFS_MODULE_H
#define YFS_YFS_MODULE_H

#include <SupportDefs.h>

class Directory;
namespace boot {
class Partition;
}

// 0.8 when the superblock and the root directory's inode are valid.
float yfs_identify_file_system(boot::Partition* partition);
status_t yfs_get_file_system(boot::Partition* partition, Directory** _root);

#endif
