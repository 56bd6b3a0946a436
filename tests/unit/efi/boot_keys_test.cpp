// The keys held at start, read through a fake ConIn. The firmware keyboard
// code is compiled into the test inside its own namespace, next to the fake
// firmware tables it reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boot/platform.h>
#include <boot/stage2.h>

#include "../../../src/system/boot/platform/efi/efi_platform.h"

namespace efi_keyboard {

EFI_SYSTEM_TABLE* kSystemTable;
EFI_BOOT_SERVICES* kBootServices;

#include "../../../src/system/boot/platform/efi/keyboard.cpp"

}	// namespace efi_keyboard

namespace {

// A queued key; `ready` false stands for "no key waiting" at that read.
struct QueuedKey {
	bool ready;
	UINT16 scanCode;
	CHAR16 character;
};

std::vector<QueuedKey> sKeys;
size_t sNextKey;
// "S" for each Stall of 100 ms, "s" for any other Stall, "R" for each read.
std::string sCalls;


EFI_STATUS EFIAPI
fake_stall(UINTN microseconds)
{
	sCalls += microseconds == 100000 ? "S" : "s";
	return EFI_SUCCESS;
}


EFI_STATUS EFIAPI
fake_read_key(EFI_SIMPLE_TEXT_INPUT_PROTOCOL*, EFI_INPUT_KEY* key)
{
	sCalls += "R";
	if (sNextKey >= sKeys.size())
		return EFI_NOT_READY;
	QueuedKey queued = sKeys[sNextKey++];
	if (!queued.ready)
		return EFI_NOT_READY;
	key->ScanCode = queued.scanCode;
	key->UnicodeChar = queued.character;
	return EFI_SUCCESS;
}


class BootKeysTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		fBootServices = {};
		fBootServices.Stall = fake_stall;
		fConIn = {};
		fConIn.ReadKeyStroke = fake_read_key;
		fSystemTable = {};
		fSystemTable.ConIn = &fConIn;
		fSystemTable.BootServices = &fBootServices;
		efi_keyboard::kSystemTable = &fSystemTable;
		efi_keyboard::kBootServices = &fBootServices;
		sKeys.clear();
		sNextKey = 0;
		sCalls.clear();
	}

	EFI_BOOT_SERVICES fBootServices;
	EFI_SIMPLE_TEXT_INPUT_PROTOCOL fConIn;
	EFI_SYSTEM_TABLE fSystemTable;
};


const QueuedKey kNone = { false, 0, 0 };
const QueuedKey kSpace = { true, 0, u' ' };
const QueuedKey kLetterA = { true, 0, u'a' };
const QueuedKey kEscape = { true, kEfiScanEscape, 0 };
const QueuedKey kCursorUp = { true, kEfiScanUp, 0 };


TEST_F(BootKeysTest, FirstDecidingKeyWithinThreeTries)
{
	const struct {
		const char* name;
		std::vector<QueuedKey> keys;
		uint32 options;
		const char* calls;
	} kCases[] = {
		{ "no key", {}, 0, "SRSRSR" },
		{ "space", { kSpace }, kBootOptionMenu, "SR" },
		{ "escape", { kEscape }, kBootOptionDebugOutput, "SR" },
		{ "a then space", { kLetterA, kSpace }, kBootOptionMenu, "SRSR" },
		{ "space before escape", { kSpace, kEscape }, kBootOptionMenu, "SR" },
		{ "escape before space", { kEscape, kSpace }, kBootOptionDebugOutput,
			"SR" },
		{ "no key yet, then space", { kNone, kSpace }, kBootOptionMenu,
			"SRSR" },
		{ "other scan code, then escape", { kCursorUp, kEscape },
			kBootOptionDebugOutput, "SRSR" },
		// A key with a character is judged by the character alone.
		{ "escape scan code with a character", { { true, kEfiScanEscape,
			u'x' } }, 0, "SRSRSR" },
		{ "space comes too late", { kLetterA, kNone, kCursorUp, kSpace }, 0,
			"SRSRSR" },
	};

	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testCase.name);
		SetUp();
		sKeys = testCase.keys;
		EXPECT_EQ(efi_keyboard::console_check_boot_keys(), testCase.options);
		EXPECT_EQ(sCalls, testCase.calls);
	}
}

}	// namespace
