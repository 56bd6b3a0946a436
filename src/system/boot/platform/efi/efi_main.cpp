// The firmware platform's start-up sequence up to the loader's main(), and
// the boot-control hooks that belong to it.
#include <boot/kernel_args.h>
#include <boot/platform.h>
#include <boot/stage2.h>
#include <stdio.h>
#include <string.h>

#include "console.h"
#include "efi_platform.h"
#include "serial.h"

int main(stage2_args* args);

EFI_HANDLE kImage;
EFI_SYSTEM_TABLE* kSystemTable;
EFI_BOOT_SERVICES* kBootServices;
EFI_RUNTIME_SERVICES* kRuntimeServices;

static uint32 sBootOptions;

// The static initialisers, collected from .init_array by the linker script.
typedef void (*static_initializer)();
extern "C" static_initializer __ctor_list[] __attribute__((visibility("hidden")));
extern "C" static_initializer __ctor_end[] __attribute__((visibility("hidden")));


static void
call_static_initializers()
{
	for (static_initializer* initializer = __ctor_list;
			initializer < __ctor_end; initializer++)
		(*initializer)();
}


extern "C" EFI_STATUS
efi_main(EFI_HANDLE image, EFI_SYSTEM_TABLE* systemTable)
{
	stage2_args args;
	memset(&args, 0, sizeof(args));

	kImage = image;
	kSystemTable = systemTable;
	kBootServices = systemTable->BootServices;
	kRuntimeServices = systemTable->RuntimeServices;

	call_static_initializers();

	console_init();
	serial_init();
	serial_enable();

	sBootOptions = console_check_boot_keys();
	// Tells a user whose key went unseen why no menu came.
	dprintf("boot options from the keys held at start: %#x\n",
		(unsigned)sBootOptions);

	gKernelArgs.platform_data.reserved1 = 0;

	cpu_init();
	acpi_init();
	timer_init();
	smp_init();

	main(&args);
	return EFI_SUCCESS;
}


uint32
platform_boot_options()
{
	return sBootOptions;
}


void
platform_exit()
{
	kRuntimeServices->ResetSystem(EfiResetCold, EFI_SUCCESS, 0, nullptr);
}
