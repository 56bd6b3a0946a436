#ifndef _LOADER_ERRNO_H
#define _LOADER_ERRNO_H

// The loader's errno holds status_t codes (<support/status.h>).
#ifdef __cplusplus
extern "C" {
#endif

extern int errno;
int* _errnop(void);

#ifdef __cplusplus
}
#endif

#endif
