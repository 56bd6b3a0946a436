// Package volumes cannot be mounted yet, so no packaged boot volume can
// reach the hand-off; refuse rather than pretend the paths were hidden.
#include <boot/volume/package_file_system.h>
#include <support/status.h>


status_t
razerozev_apply_path_blocklist(Directory*, const PathBlocklist&)
{
	return STATUS_NOT_IMPLEMENTED;
}


status_t
razerozev_mount_file(int, Directory*, Directory*&)
{
	return STATUS_NOT_IMPLEMENTED;
}
