// The Apple firmware quirk over a fake set_os protocol. The firmware quirk
// code is compiled into the test inside its own namespace, with a log
// recorder in place of the loader's dprintf.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "../../../src/system/boot/platform/efi/efi_platform.h"

namespace efi_quirks {

// The quirk code included below finds this pointer inside the namespace, so it calls whatever
// table the test puts here. It has to be declared before that include and set before quirks_init
// runs.
EFI_BOOT_SERVICES* kBootServices;

#include "log_recorder.h"

#include "../../../src/system/boot/platform/efi/quirks.cpp"

}	// namespace efi_quirks

namespace {

// The fake hands this out as a void pointer and the quirk code reads it through its own type, so
// the order and types of the fields must match that layout.
struct FakeSetOs {
	UINT64 version;
	EFI_STATUS (EFIAPI* setOsVersion)(const CHAR8* version);
	EFI_STATUS (EFIAPI* setOsVendor)(const CHAR8* vendor);
};

FakeSetOs sSetOs;
bool sProtocolFound;
EFI_STATUS sVersionResult;
EFI_STATUS sVendorResult;
std::string sCalls;

const EFI_GUID kAppleSetOsGuid = { 0xc5c5da95, 0x7d5c, 0x45e6,
	{ 0xb2, 0xf1, 0x3f, 0xd5, 0x2b, 0xb1, 0x00, 0x77 } };


// Any other GUID gets EFI_NOT_FOUND and leaves *interface unwritten, so a lookup with a wrong GUID
// behaves like a machine without the protocol and fails the cases that expect calls.
EFI_STATUS EFIAPI
fake_locate_protocol(const EFI_GUID* protocol, void*, void** interface)
{
	if (!sProtocolFound
		|| memcmp(protocol, &kAppleSetOsGuid, sizeof(EFI_GUID)) != 0)
		return EFI_NOT_FOUND;
	*interface = &sSetOs;
	return EFI_SUCCESS;
}


EFI_STATUS EFIAPI
fake_set_os_version(const CHAR8* version)
{
	// Both fakes append to one string, so a comparison covers the order of the calls as well as
	// their arguments.
	sCalls += std::string("version(") + version + ")";
	return sVersionResult;
}


EFI_STATUS EFIAPI
fake_set_os_vendor(const CHAR8* vendor)
{
	sCalls += std::string("vendor(") + vendor + ")";
	return sVendorResult;
}


TEST(QuirksTest, AppleSetOsProtocol)
{
	const std::string kLocated
		= "Located Apple set_os protocol, applying EFI Apple Quirks...\n";
	const std::string kFailed
		= "quirks_fake_apple: unable to set os version!\n";
	const std::string kBoth = "version(Mac OS X 10.9)vendor(Apple Inc.)";
	// A version of 0 skips the version call, while 1 and 2 make it. A failed version call also
	// stops the vendor call, and a failure of either one logs the same message.
	const struct {
		const char* name;
		bool found;
		UINT64 version;
		EFI_STATUS versionResult;
		EFI_STATUS vendorResult;
		std::string calls;
		std::string log;
	} kCases[] = {
		{ "no protocol", false, 1, EFI_SUCCESS, EFI_SUCCESS, "", "" },
		{ "version 1", true, 1, EFI_SUCCESS, EFI_SUCCESS, kBoth, kLocated },
		{ "version 0: vendor only", true, 0, EFI_SUCCESS, EFI_SUCCESS,
			"vendor(Apple Inc.)", kLocated },
		{ "version fails: no vendor", true, 2, EFI_UNSUPPORTED, EFI_SUCCESS,
			"version(Mac OS X 10.9)", kLocated + kFailed },
		{ "vendor fails", true, 1, EFI_SUCCESS, EFI_UNSUPPORTED, kBoth,
			kLocated + kFailed },
	};

	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testCase.name);
		// The table lives for one pass of the loop, so kBootServices is set again in each.
		// Services other than LocateProtocol stay null.
		EFI_BOOT_SERVICES bootServices = {};
		bootServices.LocateProtocol = fake_locate_protocol;
		efi_quirks::kBootServices = &bootServices;
		sSetOs = { testCase.version, fake_set_os_version,
			fake_set_os_vendor };
		sProtocolFound = testCase.found;
		sVersionResult = testCase.versionResult;
		sVendorResult = testCase.vendorResult;
		// Both recorders accumulate, so without clearing them a case would be compared with the
		// output of earlier ones too.
		sCalls.clear();
		efi_quirks::sLog.clear();

		efi_quirks::quirks_init();

		EXPECT_EQ(sCalls, testCase.calls);
		EXPECT_EQ(efi_quirks::sLog, testCase.log);
	}
}

}	// namespace
