// Disk images: the boot volume search and the mounting of every other
// volume, as the loader's main runs them (partition maps, then file
// systems), then a bounded walk of everything mounted. The image reaches
// the loader through the host platform's image devices, so it is written
// to a temporary file first. An image with a GPT runs a second time with
// the table's CRCs recomputed (see gpt_checksums.h).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <boot/volume/BootVolume.h>
#include <boot/vfs/vfs.h>
#include <host_devices.h>

#include "gpt_checksums.h"
#include "loader_harness.h"
#include "volume_walk.h"

namespace {

// Sector size of the devices; the images are made with 512-byte sectors.
static const uint32 kSectorSize = 512;

std::string sImagePath;
int sImageFD = -1;


void
open_image_file()
{
	const char* directory = getenv("TMPDIR");
	std::string path = std::string(directory != nullptr ? directory : "/tmp")
		+ "/quelt-fuzz-disk-XXXXXX";
	sImageFD = mkstemp(&path[0]);
	if (sImageFD < 0)
		fuzz::fail("cannot create %s\n", path.c_str());
	// Removed at once, so that no crash leaves it behind; the loader opens
	// it through the descriptor's name.
	unlink(path.c_str());
	sImagePath = "/proc/self/fd/" + std::to_string(sImageFD);
}


void
write_image(const uint8_t* data, size_t size)
{
	if (sImageFD < 0)
		open_image_file();
	if (ftruncate(sImageFD, 0) != 0
		|| (size > 0 && pwrite(sImageFD, data, size, 0) != (ssize_t)size))
		fuzz::fail("cannot write %s\n", sImagePath.c_str());
}


void
scan_and_walk()
{
	stage2_args* args = fuzz::loader_args();
	if (host_devices_add_image(sImagePath.c_str(), kSectorSize) < 0
		|| vfs_init(args) != STATUS_OK)
		return;

	BootVolume bootVolume;
	if (get_boot_file_system(args, bootVolume) == STATUS_OK)
		register_boot_file_system(bootVolume);
	mount_file_systems(args);
	fuzz::walk_root();
}


void
run_image(const uint8_t* data, size_t size)
{
	write_image(data, size);
	fuzz::begin_input();
	scan_and_walk();
	fuzz::end_input();
}

}	// namespace


extern "C" int
LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	run_image(data, size);

	std::vector<uint8_t> repaired(data, data + size);
	if (fuzz::repair_gpt_checksums(repaired))
		run_image(repaired.data(), repaired.size());
	return 0;
}
