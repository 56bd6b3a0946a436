// Keyboard input through ConIn: the keys held at start and the key codes
// of the console.
#include <boot/platform.h>
#include <boot/stage2.h>

#include "efi_platform.h"

namespace {

// Three tries of 100 ms each delay the start by about 0.3 s when no key is pressed.
const int32 kBootKeyTries = 3;
const UINTN kBootKeyWait = 100000;	// microseconds per try


// A character takes precedence over the scan code; a key with neither a character nor a listed
// scan code gives 0.
int32
key_code(const EFI_INPUT_KEY& key)
{
	if (key.UnicodeChar != 0)
		return key.UnicodeChar;

	switch (key.ScanCode) {
		case kEfiScanUp:
			return kKeyUp;
		case kEfiScanDown:
			return kKeyDown;
		case kEfiScanRight:
			return kKeyRight;
		case kEfiScanLeft:
			return kKeyLeft;
		case kEfiScanHome:
			return kKeyHome;
		case kEfiScanEnd:
			return kKeyEnd;
		case kEfiScanPageUp:
			return kKeyPageUp;
		case kEfiScanPageDown:
			return kKeyPageDown;
		case kEfiScanEscape:
			return kKeyEscape;
		default:
			return 0;
	}
}

}	// namespace


uint32
console_check_boot_keys()
{
	EFI_SIMPLE_TEXT_INPUT_PROTOCOL* in = kSystemTable->ConIn;
	for (int32 i = 0; i < kBootKeyTries; i++) {
		// Waits before reading, to give a key time to arrive. Each try reads one key, so an
		// unrelated key uses up a try.
		kBootServices->Stall(kBootKeyWait);

		EFI_INPUT_KEY key;
		if (in->ReadKeyStroke(in, &key) != EFI_SUCCESS)
			continue;
		if (key.UnicodeChar == u' ')
			return kBootOptionMenu;
		if (key.UnicodeChar == 0 && key.ScanCode == kEfiScanEscape)
			return kBootOptionDebugOutput;
	}
	return 0;
}


// Blocks until a key is read. The event may fire without a key to fetch; EFI_NOT_READY then leads
// back to waiting, while any other error ends the loop.
int32
console_wait_for_key()
{
	EFI_SIMPLE_TEXT_INPUT_PROTOCOL* in = kSystemTable->ConIn;
	EFI_INPUT_KEY key;
	EFI_STATUS status;
	do {
		// A failed read leaves no key: code 0.
		key = EFI_INPUT_KEY{ 0, 0 };
		UINTN index;
		kBootServices->WaitForEvent(1, &in->WaitForKey, &index);
		status = in->ReadKeyStroke(in, &key);
	} while (status == EFI_NOT_READY);

	return key_code(key);
}
