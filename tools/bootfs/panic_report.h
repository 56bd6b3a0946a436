// A loader panic ends bootfs with its message and exit status 1, the way
// every other failure is reported, instead of an abort without a word.
#ifndef BOOTFS_PANIC_REPORT_H
#define BOOTFS_PANIC_REPORT_H

#include <stdio.h>

// From now on a loader panic flushes `out`, writes "bootfs: loader panic:
// MESSAGE" to `err` and ends the process with kExitFailure.
void install_panic_report(FILE* out, FILE* err);

#endif
