// The record that the platform entry hands to main().
#ifndef BOOT_STAGE2_H
#define BOOT_STAGE2_H

#include <SupportDefs.h>

struct stage2_args {
	uint64 reserved;
	const char** arguments;
	int32 argument_count;
};

// Boot option bits returned by platform_boot_options().
enum {
	kBootOptionMenu = 0x1,
	kBootOptionDebugOutput = 0x2,
};

#endif
