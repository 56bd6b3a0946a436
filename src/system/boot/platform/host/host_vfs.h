// The loader's POSIX-like file calls as host code (tests, tools) calls them:
// by their renamed quelt_ symbols where the host runtime has the same name
// (read_pos, write_pos and _errnop keep theirs), with records laid out as
// the loader's own (checked against the loader's headers in
// vfs_layout_check.cpp). Host headers may be included next to this one.
#ifndef HOST_VFS_H
#define HOST_VFS_H

#include <SupportDefs.h>

// The loader's struct stat.
struct quelt_stat {
	int32 st_dev;
	unsigned long st_ino;
	uint32 st_mode;
	off_t st_size;
};

// The loader's struct dirent.
struct quelt_dirent {
	int32 d_dev;
	int32 d_pdev;
	unsigned long d_ino;
	unsigned long d_pino;
	unsigned short d_reclen;
	char d_name[256];
};

// The loader's struct iovec.
struct quelt_iovec {
	void* iov_base;
	size_t iov_len;
};

struct __DIR;

// Loader values of the open flags, whence and the file-type bits.
enum {
	kQueltOpenReadOnly = 0x0000,
	kQueltOpenWriteOnly = 0x0001,
	kQueltOpenReadWrite = 0x0002,
	kQueltOpenExclusive = 0x0100,
	kQueltOpenCreate = 0x0200,

	kQueltSeekSet = 0,
	kQueltSeekCurrent = 1,
	kQueltSeekEnd = 2,

	kQueltTypeMask = 0xf000,
	kQueltTypeDirectory = 0x4000,
	kQueltTypeFile = 0x8000,
	kQueltTypeLink = 0xa000,
};

extern "C" {

int quelt_open(const char* path, int mode, ...);
ssize_t quelt_read(int fd, void* buffer, size_t size);
ssize_t read_pos(int fd, off_t pos, void* buffer, size_t size);
ssize_t quelt_pread(int fd, void* buffer, size_t size, off_t pos);
ssize_t quelt_write(int fd, const void* buffer, size_t size);
ssize_t write_pos(int fd, off_t pos, const void* buffer, size_t size);
ssize_t quelt_pwrite(int fd, const void* buffer, size_t size, off_t pos);
ssize_t quelt_writev(int fd, const quelt_iovec* vectors, int count);
off_t quelt_lseek(int fd, off_t pos, int whence);
int quelt_ftruncate(int fd, off_t size);
int quelt_dup(int fd);
int quelt_close(int fd);
int quelt_fstat(int fd, quelt_stat* info);

__DIR* quelt_opendir(const char* path);
quelt_dirent* quelt_readdir(__DIR* dir);
void quelt_rewinddir(__DIR* dir);
int quelt_closedir(__DIR* dir);

// The loader's errno (a status code) and its address.
extern int quelt_errno;
int* _errnop(void);

}

#endif
