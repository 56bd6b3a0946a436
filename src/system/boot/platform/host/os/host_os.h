// The bridge from the loader's host platform to the host operating system.
// This header is shared by loader code and host code, so it uses only the
// loader's basic types; the implementation alone includes host headers.
#ifndef HOST_OS_H
#define HOST_OS_H

#include <SupportDefs.h>

#ifdef __cplusplus
extern "C" {
#endif

// Page-aligned memory from the host, zero-filled; null on failure.
void* host_os_allocate(size_t size);
void host_os_free(void* address, size_t size);

// Output of the loader: `stream` 1 is the console, 2 the log.
void host_os_write(int stream, const char* text, size_t length);

// Ends the process after a loader panic (message already formatted).
LOADER_NORETURN void host_os_panic(const char* message);

// Disk images: open read-only (or read-write), positioned reads and writes,
// size. Handles are small non-negative integers; errors are negative.
int host_os_open_image(const char* path, bool writable);
void host_os_close_image(int handle);
int64 host_os_image_size(int handle);
ssize_t host_os_read_image(int handle, void* buffer, size_t length,
	int64 offset);
ssize_t host_os_write_image(int handle, const void* buffer, size_t length,
	int64 offset);

// Microseconds of the host's monotonic clock.
uint64 host_os_microseconds();

// Runs `function(argument)` so that host_os_leave() can return from it at
// any depth; returns the value passed to host_os_leave() or that of function.
int host_os_run(int (*function)(void*), void* argument);
LOADER_NORETURN void host_os_leave(int value);

#ifdef __cplusplus
}
#endif

#endif
