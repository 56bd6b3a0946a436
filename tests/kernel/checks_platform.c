/* Firmware tables, timers and the serial port the loader handed over. */
#include "checks.h"

#include "cpu_state.h"
#include "expectations.h"
#include "kernel_args_layout.h"
#include "klib.h"
#include "paging.h"
#include "report.h"

#define RSDP_SIZE 20
#define RSDP_EXTENDED_SIZE 36
#define HPET_CAPABILITIES 0
/* The HPET period is in femtoseconds and at most 100 ns. */
#define HPET_MAX_PERIOD 100000000u
#define MIN_CLOCK 50000000ul
#define MAX_CLOCK 20000000000ul
#define LEGACY_UART 0x3f8

static int
sums_to_zero(const uint8_t* bytes, unsigned size)
{
	/* The 8-bit sum wraps on purpose: an ACPI checksum is valid when the bytes add up to 0 modulo
	   256, as 0xf0 + 0x10 does. */
	uint8_t sum = 0;
	for (unsigned i = 0; i < size; i++)
		sum += bytes[i];
	return sum == 0;
}

static int
check_hpet(const struct kernel_args* args,
	const struct expectations* expected)
{
	report_value("hpet", "%#x", args->hpet_physical);
	/* A missing HPET is a failure only if the test gave a non-zero expect_hpet; otherwise there is
	   nothing more to examine. */
	if (args->hpet_physical == 0) {
		return expected->hpet.present && expected->hpet.value != 0
			? check_fail("no HPET") : 1;
	}
	if (translate(args->hpet) != args->hpet_physical)
		return check_fail("hpet %#lx does not map %#x", args->hpet,
			args->hpet_physical);
	/* volatile because these are device registers, which must really be read. The mapping was
	   confirmed just before. */
	volatile const uint64_t* registers = (volatile const uint64_t*)(uintptr_t)
		args->hpet;
	/* The upper half of the capabilities register holds the tick length. 10000000 fs is 10 ns, a
	   100 MHz timer, and passes. */
	uint32_t period = (uint32_t)(registers[HPET_CAPABILITIES] >> 32);
	report_value("hpet_period_fs", "%u", period);
	if (period == 0 || period > HPET_MAX_PERIOD)
		return check_fail("HPET period %u fs", period);
	return 1;
}

int
check_acpi_and_hpet(const struct kernel_args* args,
	const struct expectations* expected)
{
	const uint8_t* rsdp = (const uint8_t*)(uintptr_t)args->acpi_root;
	report_value("acpi_root", "%#lx", args->acpi_root);
	/* The signature is eight characters with a trailing space and no terminator, hence memcmp. The
	   first checksum covers the 20 bytes that all revisions share. */
	if (rsdp == NULL || memcmp(rsdp, "RSD PTR ", 8) != 0
		|| !sums_to_zero(rsdp, RSDP_SIZE))
		return check_fail("acpi_root %#lx is no valid RSDP", args->acpi_root);
	/* Byte 15 is the revision. The longer structure exists from revision 2 on, so the extra 16
	   bytes are not read for older tables. */
	if (rsdp[15] >= 2 && !sums_to_zero(rsdp, RSDP_EXTENDED_SIZE))
		return check_fail("the RSDP's extended checksum is wrong");
	return check_hpet(args, expected);
}

int
check_timing(const struct kernel_args* args,
	const struct expectations* expected)
{
	(void)expected;
	uint64_t clock = args->cpu_clock_speed;
	uint32_t factor = args->time_conversion_factor;
	report_value("cpu_clock_speed", "%lu", clock);
	report_value("time_conversion_factor", "%#x", factor);
	report_value("apic_timer_frequency", "%u", args->apic_timer_frequency);
	/* microseconds since the machine started, as the loader counts them */
	report_value("kernel_entry_time", "%lu us", (uint64_t)
		(((unsigned __int128)gEntryTimeStamp * factor) >> 32));
	if (clock < MIN_CLOCK || clock > MAX_CLOCK)
		return check_fail("cpu_clock_speed %lu Hz", clock);
	/* factor is microseconds per cycle << 32: factor * clock is a second */
	uint64_t microseconds = (uint64_t)(((unsigned __int128)factor * clock)
		>> 32);
	/* Allows 1% either way. At 2 GHz the factor is 2147483, and 2147483 * 2000000000 >> 32 gives
	   999999. The product is formed in 128 bits because a wrong factor could overflow 64. */
	if (microseconds < 990000 || microseconds > 1010000)
		return check_fail("factor %#x and clock %lu disagree (%lu us/s)",
			factor, clock, microseconds);
	/* A zero physical address means no local APIC was handed over, and then neither its mapping
	   nor its timer is required. */
	if (args->local_apic_physical != 0) {
		if (args->apic_timer_frequency == 0)
			return check_fail("no APIC timer frequency");
		if (translate(args->local_apic) != args->local_apic_physical)
			return check_fail("local_apic %#lx does not map %#x",
				args->local_apic, args->local_apic_physical);
	}
	return 1;
}

int
check_serial_ports(const struct kernel_args* args,
	const struct expectations* expected)
{
	(void)expected;
	/* The first slot must hold the standard COM1 port and the other three must be zero. */
	if (args->serial_ports[0] != LEGACY_UART || args->serial_ports[1] != 0
		|| args->serial_ports[2] != 0 || args->serial_ports[3] != 0)
		return check_fail("serial ports %#x %#x %#x %#x",
			args->serial_ports[0], args->serial_ports[1],
			args->serial_ports[2], args->serial_ports[3]);
	return 1;
}
