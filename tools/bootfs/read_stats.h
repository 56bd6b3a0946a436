// With BOOTFS_READ_STATS set, bootfs ends by writing what the loader read
// from each image to standard error: "reads: IMAGE: N reads, B distinct
// blocks of S bytes, X bytes read". BOOTFS_NO_BLOCK_CACHE sends every read
// to its device, for comparison.
#ifndef BOOTFS_READ_STATS_H
#define BOOTFS_READ_STATS_H

#include <stdio.h>

void apply_read_settings();
void report_read_stats(FILE* err);

#endif
