// The firmware side of the loader log (the serial line) and the fatal stop.
#include <boot/platform.h>
#include <stdarg.h>
#include <stdio.h>

#include "debug_log.h"
#include "efi_platform.h"
#include "serial.h"

static const UINTN kPanicStall = 1000000;


void
platform_debug_output(const char* text, size_t length)
{
	serial_puts(text, length);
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
