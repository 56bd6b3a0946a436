// Host code sees the loader's file records through host_vfs.h; they must
// stay laid out exactly like the loader's own.
#include <dirent.h>
#include <fcntl.h>
#include <stddef.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "host_vfs.h"

// Compares both offset and size, since a field could start at the same place and still have
// another width. The null pointers are never followed: sizeof only looks at the type. A mismatch
// stops the build with a message such as "quelt_stat.st_dev differs from the loader's".
#define SAME_FIELD(a, b, field) \
	static_assert(offsetof(a, field) == offsetof(b, field) \
		&& sizeof(((a*)nullptr)->field) == sizeof(((b*)nullptr)->field), \
		#a "." #field " differs from the loader's")

SAME_FIELD(quelt_stat, struct stat, st_dev);
SAME_FIELD(quelt_stat, struct stat, st_ino);
SAME_FIELD(quelt_stat, struct stat, st_mode);
SAME_FIELD(quelt_stat, struct stat, st_size);
// Catches a field added at the end that makes the loader's record larger, which the checks field
// by field would miss.
static_assert(sizeof(quelt_stat) == sizeof(struct stat), "stat size");

SAME_FIELD(quelt_dirent, struct dirent, d_dev);
SAME_FIELD(quelt_dirent, struct dirent, d_pdev);
SAME_FIELD(quelt_dirent, struct dirent, d_ino);
SAME_FIELD(quelt_dirent, struct dirent, d_pino);
SAME_FIELD(quelt_dirent, struct dirent, d_reclen);
SAME_FIELD(quelt_dirent, struct dirent, d_name);

SAME_FIELD(quelt_iovec, struct iovec, iov_base);
SAME_FIELD(quelt_iovec, struct iovec, iov_len);

// These numbers have to mean the same on both sides, because nothing here translates between them.
static_assert(kQueltOpenReadOnly == O_RDONLY && kQueltOpenWriteOnly == O_WRONLY
	&& kQueltOpenReadWrite == O_RDWR && kQueltOpenExclusive == O_EXCL
	&& kQueltOpenCreate == O_CREAT, "open flags");
static_assert(kQueltSeekSet == SEEK_SET && kQueltSeekCurrent == SEEK_CUR
	&& kQueltSeekEnd == SEEK_END, "whence");
static_assert(kQueltTypeMask == S_IFMT && kQueltTypeDirectory == S_IFDIR
	&& kQueltTypeFile == S_IFREG && kQueltTypeLink == S_IFLNK, "type bits");
