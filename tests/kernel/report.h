/* One line per check, "value" lines with what the kernel found, and the
   verdict. */
#ifndef REPORT_H
#define REPORT_H

#include <stdint.h>

struct kernel_args;
struct expectations;

/* A check returns 1 when it passed; on failure it returns check_fail(). */
typedef int (*check_function)(const struct kernel_args* args,
	const struct expectations* expected);

int check_fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
void report_value(const char* name, const char* format, ...)
	__attribute__((format(printf, 2, 3)));

void run_check(const char* name, check_function check,
	const struct kernel_args* args, const struct expectations* expected);

/* Prints the verdict and leaves QEMU through isa-debug-exit (0x10 passed,
   0x11 failed); halts when there is no such device. */
void finish_checks(void) __attribute__((noreturn));

#endif
