/*
 * Applies the environment settings for the block cache and prints read counts per device.
 */
#include "read_stats.h"

#include <stdlib.h>

#include <boot/partitions/BlockCache.h>
#include <support/status.h>

#include "host_devices.h"


void
apply_read_settings()
{
	// Being set is enough: a value of "0" turns the cache off too.
	if (getenv("BOOTFS_NO_BLOCK_CACHE") != nullptr)
		block_cache_set_enabled(false);
}


void
report_read_stats(FILE* err)
{
	if (getenv("BOOTFS_READ_STATS") == nullptr)
		return;
	for (int32 i = 0; i < host_devices_count(); i++) {
		host_read_stats stats;
		// A device without statistics is left out and the others are still reported.
		if (host_devices_read_stats(i, &stats) != STATUS_OK)
			continue;
		fprintf(err, "reads: %s: %llu reads, %llu distinct blocks of %u "
			"bytes, %llu bytes read\n", host_devices_path(i),
			(unsigned long long)stats.reads,
			(unsigned long long)stats.distinct_blocks,
			(unsigned)stats.block_size, (unsigned long long)stats.bytes);
	}
}
