#ifndef _LOADER_FCNTL_H
#define _LOADER_FCNTL_H

#include <sys/types.h>

// Open modes. The access mode bits and O_EXCL/O_CREAT are what the loader's
// file layer looks at; everything else is passed through to Node::Open.
#define O_RDONLY 0x0000
#define O_WRONLY 0x0001
#define O_RDWR 0x0002
#define O_ACCMODE 0x0003
#define O_EXCL 0x0100
#define O_CREAT 0x0200

#ifdef __cplusplus
extern "C" {
#endif

// The permissions argument is read only with O_CREAT.
int open(const char* path, int mode, ...);

#ifdef __cplusplus
}
#endif

#endif
