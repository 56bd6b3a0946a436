// Which files of a boot volume are the kernel and its boot modules, and
// loading them.
#ifndef BOOT_LOADER_H
#define BOOT_LOADER_H

#include <SupportDefs.h>
#include <boot/stage2.h>

class BootVolume;
class Directory;

// Opens `path` of the volume; "system/..." is looked up in the volume's
// system directory (the package file system on a packaged volume).
// Returns a descriptor or a negative status.
int open_maybe_packaged(BootVolume& volume, const char* path, int openMode);

// Whether the directory holds a kernel this loader could try.
bool is_bootable(Directory* directory);

// Loads and relocates the kernel into gKernelArgs.kernel_image.
status_t load_kernel(stage2_args* args, BootVolume& volume);

// Loads the boot modules into gKernelArgs.module_images; always STATUS_OK.
status_t load_modules(stage2_args* args, BootVolume& volume);

#endif
