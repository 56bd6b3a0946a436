// Host side of the bridge: the only loader-platform file that includes host
// headers.
#include "host_os.h"

#include <fcntl.h>
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

extern "C" {

void*
host_os_allocate(size_t size)
{
	// mmap() refuses a length of zero. host_os_free() makes the same adjustment, so the two must
	// change together.
	if (size == 0)
		size = 1;
	void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE,
		MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	// mmap() reports failure with MAP_FAILED, which is not a null pointer.
	return address == MAP_FAILED ? nullptr : address;
}


void
host_os_free(void* address, size_t size)
{
	if (address != nullptr)
		munmap(address, size == 0 ? 1 : size);
}


void
host_os_write(int stream, const char* text, size_t length)
{
	fwrite(text, 1, length, stream == 1 ? stdout : stderr);
}


void
host_os_panic(const char* message)
{
	// Console text still buffered in stdout is written out first, so that it isn't lost in abort()
	// and comes before the panic message.
	fflush(stdout);
	fprintf(stderr, "*** PANIC ***\n%s", message);
	fflush(stderr);
	abort();
}


int
host_os_open_image(const char* path, bool writable)
{
	int fd = open(path, (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
	return fd < 0 ? -1 : fd;
}


void
host_os_close_image(int handle)
{
	if (handle >= 0)
		close(handle);
}


int64
host_os_image_size(int handle)
{
	struct stat info;
	if (fstat(handle, &info) != 0)
		return -1;
	// fstat() gives no usable size for a block device, so its end is found by seeking. The moved
	// file position doesn't matter, since reads and writes pass their own offsets.
	if (S_ISBLK(info.st_mode)) {
		off_t end = lseek(handle, 0, SEEK_END);
		return end < 0 ? -1 : end;
	}
	return info.st_size;
}


ssize_t
host_os_read_image(int handle, void* buffer, size_t length, int64 offset)
{
	size_t done = 0;
	// pread() may deliver less than asked, so the rest is requested until the length is reached or
	// the file ends. The result can therefore be short without an error.
	while (done < length) {
		ssize_t bytes = pread(handle, (char*)buffer + done, length - done,
			offset + done);
		if (bytes < 0)
			return done > 0 ? (ssize_t)done : -1;
		if (bytes == 0)
			break;
		done += bytes;
	}
	return done;
}


ssize_t
host_os_write_image(int handle, const void* buffer, size_t length,
	int64 offset)
{
	size_t done = 0;
	while (done < length) {
		ssize_t bytes = pwrite(handle, (const char*)buffer + done,
			length - done, offset + done);
		// Zero counts as a failure here, unlike in reading, because the loop would make no
		// progress.
		if (bytes <= 0)
			return done > 0 ? (ssize_t)done : -1;
		done += bytes;
	}
	return done;
}


static jmp_buf* sLeaveTarget;
static int sLeaveValue;


uint64
host_os_microseconds()
{
	struct timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return uint64(now.tv_sec) * 1000000 + uint64(now.tv_nsec) / 1000;
}


int
host_os_run(int (*function)(void*), void* argument)
{
	jmp_buf target;
	// The outer target is kept and put back at the end, so runs can nest and host_os_leave() ends
	// the innermost one.
	jmp_buf* previous = sLeaveTarget;
	sLeaveTarget = &target;
	int result;
	// setjmp() gives 0 on the direct call and 1 after the jump. The value travels in sLeaveValue
	// because longjmp() turns a 0 into 1, which would make leaving with 0 impossible.
	if (setjmp(target) == 0)
		result = function(argument);
	else
		result = sLeaveValue;
	sLeaveTarget = previous;
	return result;
}


void
host_os_leave(int value)
{
	if (sLeaveTarget == nullptr) {
		fprintf(stderr, "host_os_leave() outside host_os_run()\n");
		abort();
	}
	sLeaveValue = value;
	longjmp(*sLeaveTarget, 1);
}

}
