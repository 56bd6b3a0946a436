// The Simple Text Input and Simple Text Output protocols (ConIn, ConOut).
#ifndef EFI_TEXT_PROTOCOLS_H
#define EFI_TEXT_PROTOCOLS_H

#include "efi_types.h"

// Lays out the firmware's keyboard and text screen interfaces, which the system table reaches
// through ConIn and ConOut. Input arrives as key records that carry either a scan code or a
// character, and output is UTF-16 text placed at a cursor. The caller passes the protocol itself
// as the first argument of each function.
struct EFI_INPUT_KEY {
	UINT16 ScanCode;
	CHAR16 UnicodeChar;
};

// Scan codes of keys without a character.
enum {
	kEfiScanNull = 0x00,
	kEfiScanUp = 0x01,
	kEfiScanDown = 0x02,
	kEfiScanRight = 0x03,
	kEfiScanLeft = 0x04,
	kEfiScanHome = 0x05,
	kEfiScanEnd = 0x06,
	kEfiScanInsert = 0x07,
	kEfiScanDelete = 0x08,
	kEfiScanPageUp = 0x09,
	kEfiScanPageDown = 0x0a,
	kEfiScanEscape = 0x17,
};

struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL {
	EFI_STATUS (EFIAPI* Reset)(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* self,
		BOOLEAN extendedVerification);
	// Does not wait: it gives EFI_NOT_READY when no key is pending. To block, pass WaitForKey to
	// the boot service WaitForEvent first.
	EFI_STATUS (EFIAPI* ReadKeyStroke)(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* self,
		EFI_INPUT_KEY* key);
	EFI_EVENT WaitForKey;
};

struct SIMPLE_TEXT_OUTPUT_MODE {
	INT32 MaxMode;
	INT32 Mode;
	INT32 Attribute;
	INT32 CursorColumn;
	INT32 CursorRow;
	BOOLEAN CursorVisible;
};

struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL {
	EFI_STATUS (EFIAPI* Reset)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self,
		BOOLEAN extendedVerification);
	// The string must end with a zero CHAR16. A line feed only moves down, so a new line needs
	// "\r\n".
	EFI_STATUS (EFIAPI* OutputString)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self,
		const CHAR16* string);
	EFI_STATUS (EFIAPI* TestString)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self,
		const CHAR16* string);
	EFI_STATUS (EFIAPI* QueryMode)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self,
		UINTN modeNumber, UINTN* columns, UINTN* rows);
	EFI_STATUS (EFIAPI* SetMode)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self,
		UINTN modeNumber);
	EFI_STATUS (EFIAPI* SetAttribute)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self,
		UINTN attribute);
	EFI_STATUS (EFIAPI* ClearScreen)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self);
	EFI_STATUS (EFIAPI* SetCursorPosition)(
		EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN column, UINTN row);
	EFI_STATUS (EFIAPI* EnableCursor)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self,
		BOOLEAN visible);
	// Kept current by the firmware; valid mode numbers run from 0 to MaxMode - 1.
	SIMPLE_TEXT_OUTPUT_MODE* Mode;
};

#endif
