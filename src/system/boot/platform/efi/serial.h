// The serial line: the firmware's Serial I/O protocol while boot services
// run, the legacy UART (programmed for the kernel only) afterwards.
#ifndef EFI_SERIAL_H
#define EFI_SERIAL_H

#include <SupportDefs.h>

void serial_init();
void serial_enable();
void serial_disable();
void serial_puts(const char* text, size_t length);
void serial_switch_to_legacy();

#endif
