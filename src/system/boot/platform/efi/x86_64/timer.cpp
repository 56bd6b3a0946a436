// Time keeping from the TSC, calibrated against channel 2 of the legacy
// PIT: the PIT counts down from 0xffff at a known rate while the TSC is
// read at two counts. Quick samples (short spans) are repeated until two
// agree, then a slow sample gives the rate.
#include <boot/kernel_args.h>
#include <stdio.h>

#include "calibration.h"
#include "hpet.h"
#include "port_io.h"
#include "timer.h"
#include "tsc.h"

uint32 gTimeConversionFactor;

namespace {

const uint16 kPitCommandPort = 0x43;
const uint16 kPitGatePort = 0x61;
const uint8 kPitGate = 0x01;
const uint8 kPitSpeaker = 0x02;
const uint8 kPitChannel = 2;

const uint32 kMaxSamples = 20;

// A dead or missing PIT never counts down; no wait may outlast this many
// reads (a whole PIT period takes far fewer).
const uint32 kMaxPitReads = 1 << 20;


uint16
pit_data_port(uint8 channel)
{
	return 0x40 + channel;
}


// The latched count: low byte, then high byte.
void
read_pit_count(uint8 channel, uint8* _low, uint8* _high)
{
	out8(channel * 64, kPitCommandPort);
	*_low = in8(pit_data_port(channel));
	*_high = in8(pit_data_port(channel));
}


// Restarts the channel at 0xffff and measures until its high byte has
// dropped to threshold. False when the PIT does not count.
bool
measure(uint8 channel, uint8 threshold, tsc_sample* sample)
{
	out8(channel * 64 | 0x30, kPitCommandPort);
	out8(0xff, pit_data_port(channel));
	out8(0xff, pit_data_port(channel));
	in8(pit_data_port(channel));
	in8(pit_data_port(channel));

	uint8 low;
	uint8 high;
	uint32 reads = 0;
	do {
		if (reads++ == kMaxPitReads)
			return false;
		read_pit_count(channel, &low, &high);
	} while (high != 0xff);
	uint32 startCount = 0xff00 | low;
	uint64 startTsc = read_tsc();

	reads = 0;
	do {
		if (reads++ == kMaxPitReads)
			return false;
		read_pit_count(channel, &low, &high);
	} while (high > threshold);
	uint32 endCount = high * 256u + low;
	uint64 endTsc = read_tsc();

	sample->cycles = endTsc - startTsc;
	sample->ticks = (startCount - endCount) & 0xffff;
	return true;
}


// The sampling loop; false when the PIT does not count.
bool
sample_tsc(uint8 channel, tsc_sample* _slow, uint32* _quick,
	uint32* _slowCount)
{
	uint32 quick = 1;
	uint32 slow = 1;
	tsc_sample first;
	tsc_sample second;
	bool quickAgain = true;
	for (;;) {
		if (quickAgain && !measure(channel, 0xe0, &first))
			return false;
		if (!measure(channel, 0xc0, &second))
			return false;
		if (!tsc_samples_agree(first, second) && quick++ < kMaxSamples) {
			quickAgain = true;
			continue;
		}
		if (!measure(channel, 0x80, _slow))
			return false;
		if (!tsc_samples_agree(second, *_slow) && slow++ < kMaxSamples) {
			quickAgain = false;
			continue;
		}
		break;
	}
	*_quick = quick;
	*_slowCount = slow;
	return true;
}


void
calculate_cpu_conversion_factor(uint8 channel)
{
	uint8 control = in8(kPitGatePort);
	out8((control | kPitGate) & ~kPitSpeaker, kPitGatePort);

	tsc_sample sample;
	uint32 quick;
	uint32 slow;
	if (sample_tsc(channel, &sample, &quick, &slow)) {
		gTimeConversionFactor = tsc_conversion_factor(sample);
		gKernelArgs.arch_data.time_conversion_factor = gTimeConversionFactor;
		gKernelArgs.arch_data.cpu_clock_speed = tsc_frequency(sample);
		dprintf("timer: TSC at %lu Hz, conversion factor %#x\n",
			(unsigned long)gKernelArgs.arch_data.cpu_clock_speed,
			gTimeConversionFactor);
		if (quick > 1)
			dprintf("needed %u quick samples for TSC calibration\n", quick);
		if (slow > 1)
			dprintf("needed %u slow samples for TSC calibration\n", slow);
	} else
		dprintf("timer: the PIT does not count, the TSC stays uncalibrated\n");

	out8(in8(kPitGatePort) & ~kPitGate, kPitGatePort);
}

}	// namespace


void
timer_init()
{
	calculate_cpu_conversion_factor(kPitChannel);
	hpet_init();
}


uint64
system_time()
{
	return tsc_to_microseconds(read_tsc(), gTimeConversionFactor);
}


void
spin(uint64 microseconds)
{
	if (gTimeConversionFactor == 0)
		return;
	uint64 start = system_time();
	while (system_time() - start < microseconds)
		__asm__ volatile("pause");
}
