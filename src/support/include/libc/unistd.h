/*
 * Declares descriptor-based file calls with C linkage, some sequential and some taking an explicit
 * position.
 */
#ifndef _LOADER_UNISTD_H
#define _LOADER_UNISTD_H

#include <sys/types.h>

#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2

#ifdef __cplusplus
extern "C" {
#endif

// Failures return -1 with the status code in errno.
ssize_t read(int fd, void* buffer, size_t size);
// The position comes before the buffer here but last in pread; the two write variants differ in
// the same way.
ssize_t read_pos(int fd, off_t pos, void* buffer, size_t size);
ssize_t pread(int fd, void* buffer, size_t size, off_t pos);
ssize_t write(int fd, const void* buffer, size_t size);
ssize_t write_pos(int fd, off_t pos, const void* buffer, size_t size);
ssize_t pwrite(int fd, const void* buffer, size_t size, off_t pos);
off_t lseek(int fd, off_t pos, int whence);
int ftruncate(int fd, off_t size);
int dup(int fd);
int close(int fd);

#ifdef __cplusplus
}
#endif

#endif
