// Which files of the boot volume are the kernel and the boot modules.
#include <boot/loader.h>

#include <boot/volume/BootVolume.h>
#include <boot/elf/elf.h>
#include <boot/kernel_args.h>
#include <boot/vfs/vfs.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <support/status.h>
#include <sys/stat.h>
#include <unistd.h>

struct kernel_path {
	const char* path;
	const char* name;
};

// Tried in this order. A file at the 32-bit path that this loader cannot
// load (a 32-bit kernel, or anything else) does not hide a 64-bit kernel
// behind it: the next path is tried.
static const kernel_path sKernelPaths[] = {
	{ "system/kernel_x86", "kernel_x86" },
	{ "system/kernel_x86_64", "kernel_x86_64" },
};
static const size_t kKernelPathCount
	= sizeof(sKernelPaths) / sizeof(sKernelPaths[0]);

static const char* const sAddonPaths[] = {
	"system/add-ons/kernel",
	"system/non-packaged/add-ons/kernel",
	"system/add-ons/kernel",
	"home/config/non-packaged/add-ons/kernel",
	"home/config/add-ons/kernel",
};
static const size_t kAddonPathCount
	= sizeof(sAddonPaths) / sizeof(sAddonPaths[0]);

static const char* const kSystemAddonPath = "system/add-ons/kernel";
static const char* const sFallbackPaths[] = {
	"bus_managers",
	"busses/ide",
	"busses/scsi",
	"generic",
	"partitioning_systems",
	"drivers/bin",
};

static const char* const kSystemPrefix = "system/";
static const size_t kSystemPrefixLength = 7;
static const size_t kModulePathSize = 256;


static bool
is_system_path(const char* path)
{
	return strncmp(path, kSystemPrefix, kSystemPrefixLength) == 0;
}


int
open_maybe_packaged(BootVolume& volume, const char* path, int openMode)
{
	Directory* base = volume.RootDirectory();
	if (is_system_path(path)) {
		base = volume.SystemDirectory();
		path += kSystemPrefixLength;
	}
	if (base == nullptr)
		return STATUS_BAD_VALUE;
	return open_from(base, path, openMode);
}


// The first kernel path from index `first` on that opens, or -1; *_index
// receives its index.
static int
open_kernel(BootVolume& volume, size_t first, size_t* _index)
{
	for (size_t i = first; i < kKernelPathCount; i++) {
		int fd = open_maybe_packaged(volume, sKernelPaths[i].path, O_RDONLY);
		if (fd >= 0) {
			*_index = i;
			return fd;
		}
	}
	return -1;
}


// Loads the first kernel file that opens and is a loadable image; the
// status of the last failed attempt when none is, STATUS_ENTRY_NOT_FOUND
// when no kernel file exists.
static status_t
load_kernel_image(BootVolume& volume, preloaded_image** _image,
	const kernel_path** _path)
{
	status_t status = STATUS_ENTRY_NOT_FOUND;
	size_t index = 0;
	for (size_t first = 0; first < kKernelPathCount; first = index + 1) {
		int fd = open_kernel(volume, first, &index);
		if (fd < 0)
			break;

		dprintf("load kernel %s...\n", sKernelPaths[index].name);
		elf_init();
		status = elf_load_image(fd, _image);
		close(fd);
		if (status == STATUS_OK) {
			if (first > 0) {
				dprintf("using kernel %s instead\n",
					sKernelPaths[index].path);
			}
			*_path = &sKernelPaths[index];
			return STATUS_OK;
		}
		dprintf("loading kernel failed: %x!\n", status);
	}
	return status;
}


bool
is_bootable(Directory* directory)
{
	if (directory->IsEmpty())
		return false;

	BootVolume volume;
	if (volume.SetTo(directory) != STATUS_OK)
		return false;

	size_t index;
	int fd = open_kernel(volume, 0, &index);
	if (fd < 0)
		return false;
	close(fd);
	return true;
}


status_t
load_kernel(stage2_args* args, BootVolume& volume)
{
	(void)args;
	preloaded_image* image;
	const kernel_path* path;
	status_t status = load_kernel_image(volume, &image, &path);
	if (status != STATUS_OK)
		return status;

	gKernelArgs.kernel_image = image;

	status = elf_relocate_image(image);
	if (status != STATUS_OK) {
		dprintf("relocating kernel failed: %x!\n", status);
		return status;
	}

	image->name = kernel_args_strdup(path->name);
	return STATUS_OK;
}


// The file system a module path is looked up in: on a packaged volume
// "system/" paths lead into the package file system, the rest into the
// volume itself.
static const void*
module_volume(BootVolume& volume, const char* path)
{
	if (volume.IsPackaged() && is_system_path(path))
		return volume.SystemDirectory();
	return volume.RootDirectory();
}


// Kernel-arguments ranges that must stay free while modules load: one
// module takes up to four (its record, its name, its symbol and string
// tables may each open a chunk or a region of their own), and the rest of
// the boot needs a few (the boot volume message, the log at the hand-off).
static const uint32 kModuleRangeReserve = 8;

// Whether modules were left out because kernel-arguments memory ran short.
static bool sSkippingModules;


static status_t
load_module_entry(Directory* directory, const char* name, void* moduleVolume)
{
	// Running out of ranges would halt the machine; a boot without some of
	// many modules is better than none.
	if (gKernelArgs.kernel_args_range_count + kModuleRangeReserve
			> kMaxKernelArgsRanges) {
		if (!sSkippingModules) {
			dprintf("load_modules: kernel arguments memory is full, \"%s\" "
				"and every later module skipped\n", name);
			sSkippingModules = true;
		}
		return STATUS_OK;
	}
	return elf_load_image(directory, name, moduleVolume);
}


static status_t
load_modules_from(BootVolume& volume, const char* path)
{
	int fd = open_maybe_packaged(volume, path, O_RDONLY);
	if (fd < 0)
		return fd;

	return load_directory_entries(fd, load_module_entry,
		(void*)module_volume(volume, path));
}


static status_t
load_modules_from(BootVolume& volume, const char* format, const char* base,
	const char* subdirectory)
{
	char path[kModulePathSize];
	int length = snprintf(path, sizeof(path), format, base, subdirectory);
	if (length < 0 || (size_t)length >= sizeof(path))
		return STATUS_NAME_TOO_LONG;
	return load_modules_from(volume, path);
}


status_t
load_modules(stage2_args* args, BootVolume& volume)
{
	(void)args;
	sSkippingModules = false;
	size_t failures = 0;
	for (size_t i = 0; i < kAddonPathCount; i++) {
		if (load_modules_from(volume, "%s/%s", sAddonPaths[i], "boot")
				!= STATUS_OK)
			failures++;
	}

	if (failures == kAddonPathCount) {
		for (const char* fallback : sFallbackPaths)
			load_modules_from(volume, "%s/%s", kSystemAddonPath, fallback);
	}

	load_modules_from(volume, "%s/%s", kSystemAddonPath, "file_systems");
	load_modules_from(volume, "%s/%s", kSystemAddonPath,
		"partitioning_systems");
	if (sSkippingModules) {
		uint32 loaded = 0;
		for (preloaded_image* image = gKernelArgs.module_images;
				image != nullptr; image = image->next)
			loaded++;
		dprintf("load_modules: %u modules loaded, the rest skipped\n",
			(unsigned)loaded);
	}
	return STATUS_OK;
}
