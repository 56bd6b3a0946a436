// The loader log shared by the platforms: dprintf formats each message,
// keeps it in a 16 KiB buffer that the kernel receives, and passes it to the
// platform's own output (the serial line on the firmware).
#ifndef PLATFORM_DEBUG_LOG_H
#define PLATFORM_DEBUG_LOG_H

#include <SupportDefs.h>

static const int32 kDebugLogBufferSize = 0x4000;

// Supplied by each platform: where a logged message goes besides the buffer.
void platform_debug_output(const char* text, size_t length);

// Copies the used part of the log into kernel-args memory for the kernel.
void debug_cleanup();

#endif
