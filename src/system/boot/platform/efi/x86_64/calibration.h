// The arithmetic of the timer calibrations, kept apart from the port and
// register access so that it runs on recorded readings.
#ifndef EFI_X86_64_CALIBRATION_H
#define EFI_X86_64_CALIBRATION_H

#include <SupportDefs.h>

static const uint64 kPitFrequency = 1193181;

// One measurement of the TSC against the PIT: TSC cycles that passed while
// the PIT counted down ticks.
struct tsc_sample {
	uint64 cycles;
	uint64 ticks;
};

// Whether the cycles-per-tick rates of two samples differ by at most 1 %.
// A sample without cycles or ticks agrees with nothing.
bool tsc_samples_agree(const tsc_sample& first, const tsc_sample& second);

// Microseconds per TSC cycle times 2^32, kept to 32 bits; 0 for a sample
// without cycles.
uint32 tsc_conversion_factor(const tsc_sample& sample);

// TSC cycles per second; 0 for a sample without ticks.
uint64 tsc_frequency(const tsc_sample& sample);

// (tsc * factor) / 2^32, in two halves so that no product overflows.
uint64 tsc_to_microseconds(uint64 tsc, uint32 factor);

// Local APIC timer ticks per second from ticks counted in the given
// microseconds; 0 when no time passed. Saturates at the 32-bit maximum.
uint32 apic_timer_frequency(uint64 ticks, uint64 microseconds);

#endif
