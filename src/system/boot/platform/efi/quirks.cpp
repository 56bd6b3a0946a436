// Firmware quirks applied right before the hand-off. Apple firmware only
// enables all hardware (e.g. the integrated graphics) for an operating
// system that identifies itself through its set_os protocol.
#include <stdio.h>

#include "efi_platform.h"

namespace {

const EFI_GUID kAppleSetOsProtocolGuid = { 0xc5c5da95, 0x7d5c, 0x45e6,
	{ 0xb2, 0xf1, 0x3f, 0xd5, 0x2b, 0xb1, 0x00, 0x77 } };

struct apple_set_os_protocol {
	UINT64 Version;
	EFI_STATUS (EFIAPI* SetOsVersion)(const CHAR8* version);
	EFI_STATUS (EFIAPI* SetOsVendor)(const CHAR8* vendor);
};

const char* const kQuirkName = "quirks_fake_apple";


void
quirks_fake_apple()
{
	apple_set_os_protocol* setOs = nullptr;
	EFI_STATUS status = kBootServices->LocateProtocol(&kAppleSetOsProtocolGuid,
		nullptr, (void**)&setOs);
	if (status != EFI_SUCCESS || setOs == nullptr)
		return;

	dprintf("Located Apple set_os protocol, applying EFI Apple Quirks...\n");

	if (setOs->Version != 0
		&& setOs->SetOsVersion("Mac OS X 10.9") != EFI_SUCCESS) {
		dprintf("%s: unable to set os version!\n", kQuirkName);
		return;
	}
	if (setOs->SetOsVendor("Apple Inc.") != EFI_SUCCESS)
		dprintf("%s: unable to set os version!\n", kQuirkName);
}

}	// namespace


void
quirks_init()
{
	quirks_fake_apple();
}
