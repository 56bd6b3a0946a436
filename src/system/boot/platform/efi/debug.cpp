// The loader log (serial line and in-memory buffer) and the fatal stop.
#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "efi_platform.h"
#include "serial.h"

namespace {

const int32 kLogBufferSize = 0x4000;
const size_t kMessageSize = 512;
const UINTN kPanicStall = 1000000;

// Never wraps and is never cleared: the text is followed by zero bytes.
char sBuffer[kLogBufferSize];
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
	if (sBufferPosition + length <= kLogBufferSize) {
		memcpy(sBuffer + sBufferPosition, text, length);
		sBufferPosition += length;
	}
	serial_puts(text, length);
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
debug_cleanup()
{
	gKernelArgs.keep_debug_syslog = 0;

	gKernelArgs.debug_output = kernel_args_malloc(sBufferPosition, 1);
	if (gKernelArgs.debug_output == nullptr)
		return;
	memcpy(gKernelArgs.debug_output, sBuffer, sBufferPosition);
	gKernelArgs.debug_output_size = sBufferPosition;
}


void
panic(const char* format, ...)
{
	platform_switch_to_text_mode();

	puts("*** PANIC ***");
	va_list args;
	va_start(args, format);
	vprintf(format, args);
	va_end(args);

	for (;;)
		kBootServices->Stall(kPanicStall);
}
