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


static host_panic_handler sPanicHandler;


void
panic(const char* format, ...)
{
	char text[512];
	va_list args;
	va_start(args, format);
	vsnprintf(text, sizeof(text), format, args);
	va_end(args);
	if (sPanicHandler != nullptr)
		sPanicHandler(text);
	host_os_panic(text);
}


void
host_platform_set_panic_handler(host_panic_handler handler)
{
	sPanicHandler = handler;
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
