// Host log and panic. The log keeps the firmware platform's 16 KiB buffer
// semantics for platform_debug_get_log_buffer, and captures everything for
// the caller besides.
#include <boot/platform.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "host_platform.h"
#include "output.h"
#include "os/host_os.h"

static const int32 kLogBufferSize = 0x4000;
static char sBuffer[kLogBufferSize];
static int32 sBufferPosition;


extern "C" void
dprintf_args(const char* format, va_list args)
{
	char text[512];
	int length = vsnprintf(text, sizeof(text), format, args);
	if (length <= 0)
		return;
	if (length >= (int)sizeof(text))
		length = sizeof(text) - 1;

	if (sBufferPosition + length <= kLogBufferSize) {
		memcpy(sBuffer + sBufferPosition, text, length);
		sBufferPosition += length;
	}
	gHostLogOutput.Append(text, length);
	if (gHostLogEcho)
		host_os_write(2, text, length);
}


extern "C" void
dprintf(const char* format, ...)
{
	va_list args;
	va_start(args, format);
	dprintf_args(format, args);
	va_end(args);
}


char*
platform_debug_get_log_buffer(size_t* _size)
{
	if (_size != nullptr)
		*_size = kLogBufferSize;
	return sBuffer;
}


void
panic(const char* format, ...)
{
	char text[512];
	va_list args;
	va_start(args, format);
	vsnprintf(text, sizeof(text), format, args);
	va_end(args);
	host_os_panic(text);
}


void
host_platform_set_log_echo(bool echo)
{
	gHostLogEcho = echo;
}


const char*
host_platform_log_text(size_t* _length)
{
	return gHostLogOutput.Text(_length);
}


void
host_platform_clear_output()
{
	gHostLogOutput.Clear();
	gHostConsoleOutput.Clear();
}
