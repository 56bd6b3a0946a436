// Local APIC timer calibration: the timer counts down from its maximum in
// one-shot mode, masked, while the processor does a fixed amount of work
// timed with system_time().
#include <boot/kernel_args.h>
#include <stdio.h>

#include "apic.h"
#include "apic_timer.h"
#include "calibration.h"
#include "timer.h"

namespace {

const uint32 kCalibrationInstructions = 2560000;
// A run too short for the clock to move is repeated with more work.
const uint32 kCalibrationTries = 4;

}	// namespace


void
execute_n_instructions(uint32 n)
{
	uint64 rounds = n / 16;
	if (rounds == 0)
		return;
	__asm__ volatile(
		"1:\n"
		".rept 16\n"
		"xorl %%eax, %%eax\n"
		".endr\n"
		"loop 1b\n"
		: "+c"(rounds)
		:
		: "eax");
}


void
calibrate_apic_timer()
{
	apic_write(kApicTimerVector,
		(apic_read(kApicTimerVector) & 0xfffcef00) + 0x10000);
	apic_write(kApicTimerDivide,
		(apic_read(kApicTimerDivide) & 0xfffffff0) | 0xb);

	// Without a calibrated clock no time ever passes.
	uint32 tries = gTimeConversionFactor != 0 ? kCalibrationTries : 0;
	uint32 instructions = kCalibrationInstructions;
	uint32 frequency = 0;
	for (uint32 i = 0; i < tries && frequency == 0; i++) {
		uint64 start = system_time();
		apic_write(kApicTimerInitialCount, 0xffffffff);
		execute_n_instructions(instructions);
		uint32 count = apic_read(kApicTimerCurrentCount);
		uint64 end = system_time();
		frequency = apic_timer_frequency(0xffffffff - count, end - start);
		instructions *= 4;
	}

	gKernelArgs.arch_data.apic_timer_frequency = frequency;
	if (frequency == 0)
		dprintf("smp: no time passed, the APIC timer stays uncalibrated\n");
	else
		dprintf("smp: APIC timer at %u Hz\n", frequency);
}
