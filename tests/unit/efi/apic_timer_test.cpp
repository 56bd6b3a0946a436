// Local APIC timer calibration over fake registers and a fake clock. The
// calibration code is compiled into the test inside its own namespace.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <boot/kernel_args.h>

#include "../../../src/system/boot/platform/efi/x86_64/calibration.h"

// Keeps the real register and clock headers out.
#define EFI_X86_64_APIC_H
#define EFI_X86_64_TIMER_H

namespace efi_apic_timer {

#include "log_recorder.h"

kernel_args gKernelArgs;
uint32 gTimeConversionFactor;

const uint32 kApicTimerVector = 0x320;
const uint32 kApicTimerInitialCount = 0x380;
const uint32 kApicTimerCurrentCount = 0x390;
const uint32 kApicTimerDivide = 0x3e0;

std::map<uint32, uint32> sRegisters;
// The clock readings in turn; the last one repeats.
std::vector<uint64> sTimes;
size_t sTimeIndex;
// The timer has counted this far down when it is read.
uint32 sTicksPerRead;
uint32 sRuns;


uint32
apic_read(uint32 offset)
{
	if (offset == kApicTimerCurrentCount)
		return sRegisters[kApicTimerInitialCount] - sTicksPerRead;
	return sRegisters[offset];
}


void
apic_write(uint32 offset, uint32 value)
{
	sRegisters[offset] = value;
	if (offset == kApicTimerInitialCount)
		sRuns++;
}


uint64
system_time()
{
	uint64 time = sTimes[std::min(sTimeIndex, sTimes.size() - 1)];
	sTimeIndex++;
	return time;
}

#include "../../../src/system/boot/platform/efi/x86_64/apic_timer.cpp"

}	// namespace efi_apic_timer

namespace {

namespace fake = efi_apic_timer;


class ApicTimerTest : public testing::Test {
protected:
	void SetUp() override
	{
		fake::gKernelArgs = {};
		fake::gTimeConversionFactor = 0x193e5f;
		fake::sLog.clear();
		fake::sRegisters.clear();
		fake::sRegisters[fake::kApicTimerVector] = 0x000100ef;
		fake::sRegisters[fake::kApicTimerDivide] = 0xfffffff3;
		fake::sTimeIndex = 0;
		fake::sTicksPerRead = 1000000;
		fake::sRuns = 0;
	}
};


TEST_F(ApicTimerTest, FrequencyFromOneRun)
{
	fake::sTimes = { 5000, 6000 };
	fake::calibrate_apic_timer();

	// A million ticks in a millisecond.
	EXPECT_EQ(fake::gKernelArgs.arch_data.apic_timer_frequency, 1000000000u);
	EXPECT_EQ(fake::sRuns, 1u);
	// Masked, one-shot, vector 0; divide by 1.
	EXPECT_EQ(fake::sRegisters[fake::kApicTimerVector], 0x00010000u);
	EXPECT_EQ(fake::sRegisters[fake::kApicTimerDivide], 0xfffffffbu);
	EXPECT_EQ(fake::sLog, "smp: APIC timer at 1000000000 Hz\n");
}


TEST_F(ApicTimerTest, EqualReadingsAreMeasuredAgain)
{
	// The first run is too short for the clock to move.
	fake::sTimes = { 5000, 5000, 5000, 7000 };
	fake::calibrate_apic_timer();
	EXPECT_EQ(fake::sRuns, 2u);
	EXPECT_EQ(fake::gKernelArgs.arch_data.apic_timer_frequency, 500000000u);
}


TEST_F(ApicTimerTest, ClockThatNeverMovesGivesNoFrequency)
{
	fake::sTimes = { 5000 };
	fake::calibrate_apic_timer();
	EXPECT_EQ(fake::gKernelArgs.arch_data.apic_timer_frequency, 0u);
	EXPECT_EQ(fake::sLog,
		"smp: no time passed, the APIC timer stays uncalibrated\n");

	// Without a calibrated clock it is not even tried.
	SetUp();
	fake::gTimeConversionFactor = 0;
	fake::sTimes = { 5000, 6000 };
	fake::calibrate_apic_timer();
	EXPECT_EQ(fake::sRuns, 0u);
	EXPECT_EQ(fake::gKernelArgs.arch_data.apic_timer_frequency, 0u);
}

}	// namespace
