#include "debug_log.h"

#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace {

const size_t kMessageSize = 512;

// Never wraps and is never cleared: the text is followed by zero bytes.
char sBuffer[kDebugLogBufferSize];
int32 sBufferPosition;

}	// namespace


extern "C" void
dprintf_args(const char* format, va_list args)
{
	char text[kMessageSize];
	int length = vsnprintf(text, sizeof(text), format, args);
	if (length <= 0)
		return;
	if (length >= (int)sizeof(text))
		length = sizeof(text) - 1;

	// A message that does not fit is left out; a shorter one may still fit.
	if (sBufferPosition + length <= kDebugLogBufferSize) {
		memcpy(sBuffer + sBufferPosition, text, length);
		sBufferPosition += length;
	}
	platform_debug_output(text, length);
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
		*_size = kDebugLogBufferSize;
	return sBuffer;
}


void
debug_cleanup()
{
	gKernelArgs.keep_debug_syslog = 0;

	gKernelArgs.debug_output = kernel_args_malloc(sBufferPosition, 1);
	if (gKernelArgs.debug_output == nullptr)
		return;
	memcpy(gKernelArgs.debug_output, sBuffer, sBufferPosition);
	gKernelArgs.debug_output_size = sBufferPosition;
}
