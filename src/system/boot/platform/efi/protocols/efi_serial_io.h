// The Serial I/O protocol.
#ifndef EFI_SERIAL_IO_H
#define EFI_SERIAL_IO_H

#include "efi_types.h"

// Describes the firmware's serial device as a record of function pointers called in place, so
// member order and widths must match the firmware. serial_init finds the interface by this GUID
// and sets the line attributes. Output then goes byte by byte through Write.
static const EFI_GUID kEfiSerialIoProtocolGuid = { 0xbb25cf6f, 0xf1d4, 0x11d2,
	{ 0x9a, 0x0c, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0xfd } };

enum EFI_PARITY_TYPE : UINT32 {
	DefaultParity = 0,
	NoParity = 1,
	EvenParity = 2,
	OddParity = 3,
	MarkParity = 4,
	SpaceParity = 5,
};

enum EFI_STOP_BITS_TYPE : UINT32 {
	DefaultStopBits = 0,
	OneStopBit = 1,
	OneFiveStopBits = 2,
	TwoStopBits = 3,
};

struct SERIAL_IO_MODE {
	UINT32 ControlMask;
	UINT32 Timeout;
	UINT64 BaudRate;
	UINT32 ReceiveFifoDepth;
	UINT32 DataBits;
	UINT32 Parity;
	UINT32 StopBits;
};

struct EFI_SERIAL_IO_PROTOCOL {
	UINT32 Revision;
	EFI_STATUS (EFIAPI* Reset)(EFI_SERIAL_IO_PROTOCOL* self);
	EFI_STATUS (EFIAPI* SetAttributes)(EFI_SERIAL_IO_PROTOCOL* self,
		UINT64 baudRate, UINT32 receiveFifoDepth, UINT32 timeout,
		EFI_PARITY_TYPE parity, UINT8 dataBits, EFI_STOP_BITS_TYPE stopBits);
	EFI_STATUS (EFIAPI* SetControl)(EFI_SERIAL_IO_PROTOCOL* self,
		UINT32 control);
	EFI_STATUS (EFIAPI* GetControl)(EFI_SERIAL_IO_PROTOCOL* self,
		UINT32* control);
	// bufferSize goes both ways: the caller sets the number of bytes offered, and the firmware
	// stores the number sent, so it must be set again before the next call.
	EFI_STATUS (EFIAPI* Write)(EFI_SERIAL_IO_PROTOCOL* self, UINTN* bufferSize,
		const void* buffer);
	EFI_STATUS (EFIAPI* Read)(EFI_SERIAL_IO_PROTOCOL* self, UINTN* bufferSize,
		void* buffer);
	SERIAL_IO_MODE* Mode;
};

#endif
