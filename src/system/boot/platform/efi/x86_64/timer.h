// Time keeping from the processor's time-stamp counter, calibrated against
// the legacy interval timer at start.
#ifndef EFI_X86_64_TIMER_H
#define EFI_X86_64_TIMER_H

#include <SupportDefs.h>

// Microseconds per TSC cycle, times 2^32; 0 until calibrated.
extern uint32 gTimeConversionFactor;

// Calibrates the TSC, then looks for the HPET; called by efi_main.
void timer_init();

// Microseconds since the TSC started counting; 0 before the calibration.
uint64 system_time();

// Busy-waits at least the given number of microseconds; returns at once
// before the calibration.
void spin(uint64 microseconds);

#endif
