#ifndef _LOADER_SYS_UIO_H
#define _LOADER_SYS_UIO_H

#include <sys/types.h>

struct iovec {
	void* iov_base;
	size_t iov_len;
};

#ifdef __cplusplus
extern "C" {
#endif

ssize_t writev(int fd, const struct iovec* vectors, int count);

#ifdef __cplusplus
}
#endif

#endif
