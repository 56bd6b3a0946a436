// Serial output through the firmware's Serial I/O protocol. After the
// firmware is left the legacy UART is only set up for the kernel; the
// loader sends nothing more.
#include <boot/kernel_args.h>

#include "efi_platform.h"
#include "protocols/efi_serial_io.h"
#include "serial.h"
#include "x86_64/port_io.h"

namespace {

// Sends loader text to a firmware serial device while one is usable, and later prepares the legacy
// UART. serial_init chooses the device, but output also needs serial_enable.
// serial_switch_to_legacy ends the loader's output for good, since nothing sets sSerialUsesEFI
// back.
const uint16 kLegacyPort = 0x3f8;
const uint16 kDivisorLow = 0;
const uint16 kDivisorHigh = 1;
const uint16 kLineControl = 3;
const uint8 kLineControlDivisorLatch = 0x80;
const uint8 kLineControl8N1 = 0x03;
const uint16 kDivisor115200 = 1;

const UINT64 kBaudRate = 115200;

EFI_SERIAL_IO_PROTOCOL* sSerial;
bool sSerialEnabled;
bool sSerialUsesEFI = true;


void
serial_put_byte(char c)
{
	if (!sSerialEnabled || !sSerialUsesEFI || sSerial == nullptr)
		return;
	UINTN length = 1;
	sSerial->Write(sSerial, &length, &c);
}

}	// namespace


void
serial_init()
{
	void* interface = nullptr;
	if (kBootServices->LocateProtocol(&kEfiSerialIoProtocolGuid, nullptr,
			&interface) != EFI_SUCCESS || interface == nullptr) {
		sSerial = nullptr;
		return;
	}

	// A device that refuses these settings is dropped again below, which leaves serial output
	// silent.
	sSerial = (EFI_SERIAL_IO_PROTOCOL*)interface;
	// FIFO depth and timeout 0: the firmware's defaults.
	if (sSerial->SetAttributes(sSerial, kBaudRate, 0, 0, NoParity, 8,
			OneStopBit) != EFI_SUCCESS)
		sSerial = nullptr;
}


void
serial_enable()
{
	sSerialEnabled = true;
}


void
serial_disable()
{
	sSerialEnabled = false;
}


void
serial_puts(const char* text, size_t length)
{
	if (!sSerialEnabled || (sSerialUsesEFI && sSerial == nullptr))
		return;

	for (size_t i = 0; i < length; i++) {
		// Carriage returns in the text are dropped and one is sent before each line feed, so "a\n"
		// and "a\r\n" both go out as "a\r\n".
		if (text[i] == '\r')
			continue;
		if (text[i] == '\n')
			serial_put_byte('\r');
		serial_put_byte(text[i]);
	}
}


void
serial_switch_to_legacy()
{
	sSerial = nullptr;
	sSerialUsesEFI = false;

	for (uint32 i = 0; i < kMaxSerialPorts; i++)
		gKernelArgs.platform_data.serial_ports[i] = 0;
	gKernelArgs.platform_data.serial_ports[0] = kLegacyPort;

	// With the latch bit set, ports 0x3f8 and 0x3f9 take the divisor instead of data and interrupt
	// enable. The last write clears the bit and selects 8N1.
	out8(kLineControlDivisorLatch, kLegacyPort + kLineControl);
	out8(kDivisor115200 & 0xff, kLegacyPort + kDivisorLow);
	out8(kDivisor115200 >> 8, kLegacyPort + kDivisorHigh);
	out8(kLineControl8N1, kLegacyPort + kLineControl);
}
