// The loader's POSIX-like file calls as host code (tests, tools) calls them:
// by their renamed quelt_ symbols (<quelt_names.h>) where the host runtime
// has the same name (read_pos, write_pos and _errnop keep theirs), with
// records laid out as the loader's own (checked against the loader's headers in
// vfs_layout_check.cpp). Host headers may be included next to this one.
#ifndef HOST_VFS_H
#define HOST_VFS_H

#include <SupportDefs.h>
#include <quelt_names.h>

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

// The renamed calls (quelt_open, quelt_read, ...) are declared in the
// generated <quelt_names.h>; these keep their names.
extern "C" {

ssize_t read_pos(int fd, off_t pos, void* buffer, size_t size);
ssize_t write_pos(int fd, off_t pos, const void* buffer, size_t size);
int* _errnop(void);

}

#endif
