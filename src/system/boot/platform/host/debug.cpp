// Host log output and panic: besides the shared 16 KiB log buffer, every
// logged message is captured for the caller.
#include <boot/platform.h>
#include <stdarg.h>
#include <stdio.h>

#include "debug_log.h"
#include "host_platform.h"
#include "output.h"
#include "os/host_os.h"


void
platform_debug_output(const char* text, size_t length)
{
	gHostLogOutput.Append(text, length);
	if (gHostLogEcho)
		host_os_write(2, text, length);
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
