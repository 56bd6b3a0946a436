// Screen output through the standard streams (console nodes), and errno.
#include <boot/vfs/vfs.h>

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

// Formats text in a stack buffer and writes it to the console nodes behind the standard streams.
// printf, vprintf and fprintf end in vfprintf, while puts and putchar write to stdout directly.
// The stream pointers start out null, and the output calls check for that before they write.
static const int kOutputBufferSize = 512;

FILE* stdin;
FILE* stdout;
FILE* stderr;

// The status code of the last failed POSIX-like call.
int errno;


extern "C" int*
_errnop(void)
{
	return &errno;
}


int
vfprintf(FILE* stream, const char* format, va_list args)
{
	char buffer[kOutputBufferSize];
	int length = vsnprintf(buffer, sizeof(buffer), format, args);
	if (length <= 0)
		return length;
	// vsnprintf returns the length the full text would have had: a text of 600 characters is cut
	// to the 511 that fit before the terminating zero.
	if (length >= kOutputBufferSize)
		length = kOutputBufferSize - 1;
	if (stream == nullptr)
		return 0;

	stream->Write(buffer, length);
	return length;
}


int
fprintf(FILE* stream, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	int result = vfprintf(stream, format, args);
	va_end(args);
	return result;
}


extern "C" int
vprintf(const char* format, va_list args)
{
	return vfprintf(stdout, format, args);
}


extern "C" int
printf(const char* format, ...)
{
	va_list args;
	va_start(args, format);
	int result = vfprintf(stdout, format, args);
	va_end(args);
	return result;
}


extern "C" int
puts(const char* text)
{
	if (stdout == nullptr)
		return STATUS_FILE_ERROR;
	int result = stdout->Write(text, strlen(text));
	// The newline is written separately and is not counted in the result.
	stdout->Write("\n", 1);
	return result;
}


extern "C" int
putchar(int c)
{
	if (stdout == nullptr)
		return STATUS_FILE_ERROR;
	char character = (char)c;
	ssize_t result = stdout->Write(&character, 1);
	if (result <= 0)
		return result;
	return character;
}
