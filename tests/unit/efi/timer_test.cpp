// TSC calibration against a simulated PIT. The timer code is compiled into
// the test inside its own namespace; its port accesses reach the simulated
// channel 2 and its TSC reads a counter that runs with the simulation.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include <boot/kernel_args.h>

#include "../../../src/system/boot/platform/efi/x86_64/calibration.h"
#include "../../../src/system/boot/platform/efi/x86_64/hpet.h"
#include "../../../src/system/boot/platform/efi/x86_64/timer.h"

// Keeps the real port and TSC headers out.
#define EFI_X86_64_PORT_IO_H
#define EFI_X86_64_TSC_H

namespace efi_timer {

#include "log_recorder.h"

kernel_args gKernelArgs;

// The simulated machine: PIT ticks pass with every port read, the TSC runs
// at a fixed number of cycles per tick (or jitters, for a clock that never
// agrees with itself).
uint64 sTicks;
uint64 sReloadTicks;
uint64 sCyclesPerTick;
bool sJitter;
uint64 sTscReads;
bool sDeadPit;
uint8 sLatch[2];
int sLatchIndex;
uint8 sGate;
bool sHpetLookedFor;


void
out8(uint8 value, uint16 port)
{
	if (port == 0x61)
		sGate = value;
	else if (port == 0x43 && value == 0xb0)
		sReloadTicks = sTicks;
	else if (port == 0x43 && value == 0x80) {
		uint16 count = 0xffff - (sTicks - sReloadTicks);
		sLatch[0] = count & 0xff;
		sLatch[1] = count >> 8;
		sLatchIndex = 0;
	}
}


uint8
in8(uint16 port)
{
	if (port == 0x61)
		return sGate;
	sTicks++;
	if (sDeadPit)
		return 0xff;
	return sLatch[sLatchIndex++ & 1];
}


uint64
read_tsc()
{
	sTscReads++;
	uint64 cycles = sTicks * sCyclesPerTick;
	if (sJitter && sTscReads % 2 == 0)
		cycles += sTicks * sCyclesPerTick / 10;
	return cycles;
}


void
hpet_init()
{
	sHpetLookedFor = true;
}

#include "../../../src/system/boot/platform/efi/x86_64/timer.cpp"

}	// namespace efi_timer

namespace {

namespace fake = efi_timer;


class TimerTest : public testing::Test {
protected:
	void SetUp() override
	{
		fake::gKernelArgs = {};
		fake::gTimeConversionFactor = 0;
		fake::sLog.clear();
		fake::sTicks = 0;
		fake::sReloadTicks = 0;
		fake::sCyclesPerTick = 2000;
		fake::sJitter = false;
		fake::sTscReads = 0;
		fake::sDeadPit = false;
		fake::sGate = 0x02;
		fake::sHpetLookedFor = false;
	}
};


TEST_F(TimerTest, SteadyClockIsCalibratedAtOnce)
{
	fake::timer_init();

	// 2000 cycles per tick of 1193181 Hz.
	uint64 speed = fake::gKernelArgs.arch_data.cpu_clock_speed;
	EXPECT_NEAR((double)speed, 2000.0 * kPitFrequency, 2000.0);
	EXPECT_EQ(fake::gKernelArgs.arch_data.time_conversion_factor,
		fake::gTimeConversionFactor);
	EXPECT_NEAR(fake::gTimeConversionFactor,
		4294967296.0 * 1e6 / (2000.0 * kPitFrequency), 2);
	EXPECT_EQ(fake::sLog.find("samples"), std::string::npos);
	EXPECT_EQ(fake::sLog.find("timer: TSC at "), 0u);
	// Gate opened for the measurement, speaker off, gate closed after.
	EXPECT_EQ(fake::sGate, 0x00);
	EXPECT_TRUE(fake::sHpetLookedFor);
}


TEST_F(TimerTest, DisagreeingSamplesAreRepeatedAtMostTwentyTimes)
{
	fake::sJitter = true;
	fake::timer_init();
	// Twenty rounds of quick samples; then each of the twenty slow rounds
	// takes a new second sample, which still disagrees with the first.
	EXPECT_NE(fake::sLog.find("needed 40 quick samples for TSC calibration\n"
		"needed 21 slow samples for TSC calibration\n"), std::string::npos)
		<< fake::sLog;
	// The last measurement is used all the same.
	EXPECT_NE(fake::gTimeConversionFactor, 0u);
}


TEST_F(TimerTest, PitThatNeverCountsLeavesTheClockUncalibrated)
{
	fake::sDeadPit = true;
	fake::timer_init();
	EXPECT_EQ(fake::gTimeConversionFactor, 0u);
	uint64 speed = fake::gKernelArgs.arch_data.cpu_clock_speed;
	EXPECT_EQ(speed, 0u);
	EXPECT_EQ(fake::sLog,
		"timer: the PIT does not count, the TSC stays uncalibrated\n");
	EXPECT_EQ(fake::system_time(), 0u);
	// spin() returns at once.
	fake::spin(1000000);
	EXPECT_TRUE(fake::sHpetLookedFor);
}


TEST_F(TimerTest, SystemTimeInMicroseconds)
{
	fake::timer_init();
	fake::sTicks = 1193181;
	uint64 now = fake::system_time();
	EXPECT_NEAR((double)now, 1e6, 1);
}

}	// namespace
