// Timer calibration arithmetic on recorded readings.
#include <gtest/gtest.h>

// The arithmetic is compiled into the test.
#include "../../../src/system/boot/platform/efi/x86_64/calibration.cpp"

namespace {

// A 2.4 GHz TSC measured over 0x7f00 PIT ticks.
const uint64 kTicks = 0x7f00;
const uint64 kCycles = kTicks * 2400000000ULL / kPitFrequency;


TEST(CalibrationTest, ConversionFactorAndFrequency)
{
	tsc_sample sample = { kCycles, kTicks };
	uint32 factor = tsc_conversion_factor(sample);
	// 1/2400 microseconds per cycle, times 2^32.
	EXPECT_NEAR(factor, 4294967296.0 / 2400, 2);
	EXPECT_NEAR((double)tsc_frequency(sample), 2400000000.0, 2400.0);

	// One second of cycles is a million microseconds.
	EXPECT_NEAR((double)tsc_to_microseconds(2400000000ULL, factor), 1e6, 1);
	// Both halves of the counter count.
	uint64 hours = 3600ULL * 2400000000ULL;
	EXPECT_NEAR((double)tsc_to_microseconds(hours, factor), 3600e6, 3600);
}


TEST(CalibrationTest, EmptySamplesDivideByNothing)
{
	EXPECT_EQ(tsc_conversion_factor({ 0, kTicks }), 0u);
	EXPECT_EQ(tsc_frequency({ kCycles, 0 }), 0u);
	EXPECT_EQ(tsc_to_microseconds(12345, 0), 0u);
}


TEST(CalibrationTest, SamplesAgreeWithinOnePercent)
{
	const struct {
		const char* name;
		tsc_sample first;
		tsc_sample second;
		bool agree;
	} kCases[] = {
		{ "same rate", { 1000, 10 }, { 4000, 40 }, true },
		{ "0.99", { 990, 10 }, { 1000, 10 }, true },
		{ "1.01", { 1010, 10 }, { 1000, 10 }, true },
		{ "below 0.99", { 989, 10 }, { 1000, 10 }, false },
		{ "above 1.01", { 1011, 10 }, { 1000, 10 }, false },
		{ "no ticks", { 1000, 0 }, { 1000, 10 }, false },
		{ "no cycles", { 1000, 10 }, { 0, 10 }, false },
		{ "large counts", { 1ULL << 62, 0xffff }, { 1ULL << 62, 0xffff },
			true },
	};
	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testCase.name);
		EXPECT_EQ(tsc_samples_agree(testCase.first, testCase.second),
			testCase.agree);
	}
}


TEST(CalibrationTest, ApicTimerFrequency)
{
	EXPECT_EQ(apic_timer_frequency(1000000, 10000), 100000000u);
	EXPECT_EQ(apic_timer_frequency(0xffffffff, 1), 0xffffffffu);
	// Equal readings of the time: no time passed, no frequency.
	EXPECT_EQ(apic_timer_frequency(0xfffffff, 0), 0u);
}

}	// namespace
