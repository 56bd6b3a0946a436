/*
 * Declares file type tests and the stat record that fstat fills.
 */
#ifndef _LOADER_SYS_STAT_H
#define _LOADER_SYS_STAT_H

#include <sys/types.h>

#define S_IFMT 0xf000
#define S_IFDIR 0x4000
#define S_IFREG 0x8000
#define S_IFLNK 0xa000
/* Compares the whole masked field, because a link's 0xa000 also contains the 0x8000 bit. */
#define S_ISDIR(mode) (((mode) & S_IFMT) == S_IFDIR)
#define S_ISREG(mode) (((mode) & S_IFMT) == S_IFREG)
#define S_ISLNK(mode) (((mode) & S_IFMT) == S_IFLNK)

struct stat {
	dev_t st_dev;
	ino_t st_ino;
	mode_t st_mode;
	off_t st_size;
};

#ifdef __cplusplus
extern "C" {
#endif

int fstat(int fd, struct stat* info);

#ifdef __cplusplus
}
#endif

#endif
