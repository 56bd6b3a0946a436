/*
 * Runs checks one at a time, keeps the tally and prints the verdict. A failing check leaves its
 * text in a shared buffer through check_fail, and run_check prints it as soon as the check
 * returns. finish_checks has to come last, since it never returns.
 */
#include "report.h"

#include "klib.h"
#include "machine.h"

#define DEBUG_EXIT_PORT 0xf4
#define EXIT_PASSED 0x10
#define EXIT_FAILED 0x11

static char sReason[200];
static unsigned sChecks;
static unsigned sFailures;

int
check_fail(const char* format, ...)
{
	va_list args;
	va_start(args, format);
	k_vformat(sReason, sizeof(sReason), format, args);
	va_end(args);
	return 0;
}

void
report_value(const char* name, const char* format, ...)
{
	char value[200];
	va_list args;
	va_start(args, format);
	k_vformat(value, sizeof(value), format, args);
	va_end(args);
	console_printf("value %s %s\n", name, value);
}

void
run_check(const char* name, check_function check,
	const struct kernel_args* args, const struct expectations* expected)
{
	/* Cleared first, so that a check returning 0 without a reason doesn't show an earlier one. */
	sReason[0] = '\0';
	sChecks++;
	if (check(args, expected)) {
		console_printf("check %s: ok\n", name);
		return;
	}
	sFailures++;
	console_printf("check %s: FAIL %s\n", name, sReason);
}

void
finish_checks(void)
{
	if (sFailures == 0)
		console_printf("quelt test kernel: PASS (%u checks)\n", sChecks);
	else {
		console_printf("quelt test kernel: FAIL (%u of %u checks failed)\n",
			sFailures, sChecks);
	}
	out8(DEBUG_EXIT_PORT, sFailures == 0 ? EXIT_PASSED : EXIT_FAILED);
	halt_forever();
}
