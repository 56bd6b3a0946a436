// Calibration of the local APIC timer against system_time().
#ifndef EFI_X86_64_APIC_TIMER_H
#define EFI_X86_64_APIC_TIMER_H

#include <SupportDefs.h>

// Executes about n instructions as a fixed amount of work.
void execute_n_instructions(uint32 n);

// Sets apic_timer_frequency of kernel_args; 0 when no time could be
// measured. The local APIC must be present.
void calibrate_apic_timer();

#endif
