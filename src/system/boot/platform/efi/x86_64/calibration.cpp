// Timer calibration arithmetic. 128-bit products are formed inline; the
// one 128-bit division is done by hand because the firmware image links
// no compiler runtime.
#include "calibration.h"

namespace {

typedef unsigned __int128 uint128;


// The low 64 bits of dividend / divisor, by shift and subtract.
uint64
divide(uint128 dividend, uint64 divisor)
{
	uint128 quotient = 0;
	uint128 remainder = 0;
	for (int bit = 127; bit >= 0; bit--) {
		remainder = (remainder << 1) | ((dividend >> bit) & 1);
		if (remainder >= divisor) {
			remainder -= divisor;
			quotient |= (uint128)1 << bit;
		}
	}
	return (uint64)quotient;
}

}	// namespace


bool
tsc_samples_agree(const tsc_sample& first, const tsc_sample& second)
{
	if (first.cycles == 0 || first.ticks == 0 || second.cycles == 0
		|| second.ticks == 0)
		return false;

	// first rate / second rate within [0.99, 1.01], without dividing.
	uint128 scaledFirst = (uint128)first.cycles * second.ticks * 100;
	uint128 second99 = (uint128)second.cycles * first.ticks * 99;
	uint128 second101 = (uint128)second.cycles * first.ticks * 101;
	return scaledFirst >= second99 && scaledFirst <= second101;
}


uint32
tsc_conversion_factor(const tsc_sample& sample)
{
	if (sample.cycles == 0)
		return 0;
	uint128 numerator = ((uint128)1000000 * sample.ticks) << 32;
	uint128 divisor = (uint128)sample.cycles * kPitFrequency;
	if (divisor >> 64 != 0)
		return 0;
	return (uint32)divide(numerator, (uint64)divisor);
}


uint64
tsc_frequency(const tsc_sample& sample)
{
	if (sample.ticks == 0)
		return 0;
	return divide((uint128)sample.cycles * kPitFrequency, sample.ticks);
}


uint64
tsc_to_microseconds(uint64 tsc, uint32 factor)
{
	return (((tsc & 0xffffffff) * factor) >> 32) + (tsc >> 32) * factor;
}


uint32
apic_timer_frequency(uint64 ticks, uint64 microseconds)
{
	if (microseconds == 0)
		return 0;
	uint64 frequency = divide((uint128)ticks * 1000000, microseconds);
	return frequency > 0xffffffff ? 0xffffffff : (uint32)frequency;
}
