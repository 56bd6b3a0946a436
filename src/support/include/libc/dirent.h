/*
 * Declares directory iteration: opendir yields a DIR stream, readdir takes entries from it until
 * null, and closedir releases it.
 */
#ifndef _LOADER_DIRENT_H
#define _LOADER_DIRENT_H

#include <sys/types.h>

struct dirent {
	dev_t d_dev;
	dev_t d_pdev;
	ino_t d_ino;
	ino_t d_pino;
	unsigned short d_reclen;
	char d_name[256];
};

typedef struct __DIR DIR;

#ifdef __cplusplus
extern "C" {
#endif

DIR* opendir(const char* path);
struct dirent* readdir(DIR* dir);
void rewinddir(DIR* dir);
int closedir(DIR* dir);

#ifdef __cplusplus
}
#endif

#endif
