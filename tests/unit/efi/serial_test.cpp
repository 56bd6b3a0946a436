// The serial line over a fake Serial I/O protocol. The firmware serial code
// is compiled into the test inside its own namespace; its port writes go
// to a recorder instead of the machine's I/O ports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <boot/kernel_args.h>

#include "../../../src/system/boot/platform/efi/efi_platform.h"
#include "../../../src/system/boot/platform/efi/protocols/efi_serial_io.h"

// Keeps the real port I/O header out: out8 below takes its place.
#define EFI_X86_64_PORT_IO_H

namespace efi_serial {

EFI_BOOT_SERVICES* kBootServices;

struct PortWrite {
	uint16 port;
	uint8 value;
};

// Holds the writes in the order they were made. SetUp does not clear it, and the legacy switch
// test expects exactly four entries, so another test that causes port writes has to clear it.
std::vector<PortWrite> sPortWrites;


// The arguments come value first, port second, while PortWrite stores the port first.
void
out8(uint8 value, uint16 port)
{
	sPortWrites.push_back({ port, value });
}

#include "../../../src/system/boot/platform/efi/serial.cpp"

}	// namespace efi_serial

namespace {

EFI_SERIAL_IO_PROTOCOL sSerial;
bool sProtocolFound;
EFI_STATUS sSetAttributesResult;
// Bytes of successive writes run together here. SetUp leaves it alone, so each test clears it just
// before the output it checks.
std::string sSent;
std::vector<UINTN> sWriteLengths;

struct Attributes {
	UINT64 baudRate;
	UINT32 receiveFifoDepth;
	UINT32 timeout;
	EFI_PARITY_TYPE parity;
	UINT8 dataBits;
	EFI_STOP_BITS_TYPE stopBits;
} sAttributes;


EFI_STATUS EFIAPI
fake_locate_protocol(const EFI_GUID* protocol, void*, void** interface)
{
	if (!sProtocolFound || memcmp(protocol, &kEfiSerialIoProtocolGuid,
			sizeof(EFI_GUID)) != 0)
		return EFI_NOT_FOUND;
	*interface = &sSerial;
	return EFI_SUCCESS;
}


EFI_STATUS EFIAPI
fake_set_attributes(EFI_SERIAL_IO_PROTOCOL*, UINT64 baudRate,
	UINT32 receiveFifoDepth, UINT32 timeout, EFI_PARITY_TYPE parity,
	UINT8 dataBits, EFI_STOP_BITS_TYPE stopBits)
{
	// Stored before the result is returned, so a rejected configuration is recorded as well. A
	// later call replaces the earlier values.
	sAttributes = { baudRate, receiveFifoDepth, timeout, parity, dataBits,
		stopBits };
	return sSetAttributesResult;
}


EFI_STATUS EFIAPI
fake_write(EFI_SERIAL_IO_PROTOCOL*, UINTN* bufferSize, const void* buffer)
{
	// sSent alone cannot tell one write of two bytes from two writes of one byte, so the lengths
	// are kept separately.
	sWriteLengths.push_back(*bufferSize);
	sSent.append((const char*)buffer, *bufferSize);
	return EFI_SUCCESS;
}


class SerialTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		fBootServices = {};
		fBootServices.LocateProtocol = fake_locate_protocol;
		efi_serial::kBootServices = &fBootServices;
		// Only the two functions set below can be called; the other members of the protocol stay
		// null.
		sSerial = {};
		sSerial.SetAttributes = fake_set_attributes;
		sSerial.Write = fake_write;
		sProtocolFound = true;
		sSetAttributesResult = EFI_SUCCESS;
		// Cleared so that values left by an earlier test cannot satisfy the checks of the next.
		sAttributes = {};
	}

	// Passes the size explicitly, so a NUL inside the text does not end it.
	void Send(const std::string& text)
	{
		efi_serial::serial_puts(text.data(), text.size());
	}

	EFI_BOOT_SERVICES fBootServices;
};


TEST_F(SerialTest, InitConfiguresTheFirmwarePort)
{
	// The expected FIFO depth and timeout equal the cleared values from SetUp, so it is the
	// nonzero baud rate and data bits that prove SetAttributes was called.
	efi_serial::serial_init();
	EXPECT_EQ(sAttributes.baudRate, 115200u);
	EXPECT_EQ(sAttributes.receiveFifoDepth, 0u);
	EXPECT_EQ(sAttributes.timeout, 0u);
	EXPECT_EQ(sAttributes.parity, NoParity);
	EXPECT_EQ(sAttributes.dataBits, 8u);
	EXPECT_EQ(sAttributes.stopBits, OneStopBit);
}


TEST_F(SerialTest, LineEndingsAreCarriageReturnLineFeed)
{
	// Carriage returns in the text are dropped and each line feed goes out as "\r\n". For
	// "\r\r\n\r" the three carriage returns vanish and the line feed alone yields "\r\n". The text
	// with a NUL is built with a length of 3, because the plain literal would end after "a".
	const struct {
		std::string text;
		std::string sent;
	} kCases[] = {
		{ "a\r\nb", "a\r\nb" },
		{ "\n", "\r\n" },
		{ "\r", "" },
		{ "x\n\ny", "x\r\n\r\ny" },
		{ "\r\r\n\r", "\r\n" },
		{ std::string("a\0b", 3), std::string("a\0b", 3) },
		{ "", "" },
	};

	efi_serial::serial_init();
	efi_serial::serial_enable();
	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testCase.text);
		sSent.clear();
		sWriteLengths.clear();
		Send(testCase.text);
		EXPECT_EQ(sSent, testCase.sent);
		// One firmware write per byte.
		EXPECT_EQ(sWriteLengths, std::vector<UINTN>(testCase.sent.size(), 1));
	}

	// Only `length` bytes are sent.
	sSent.clear();
	// The length of 2 stops before "c" and the line feed, so no line ending is sent either.
	efi_serial::serial_puts("abc\n", 2);
	EXPECT_EQ(sSent, "ab");
}


TEST_F(SerialTest, NothingIsSentWithoutAUsablePort)
{
	// Each row takes away one condition and keeps the others: the enabling, the protocol or a
	// successful configuration.
	const struct {
		const char* name;
		bool found;
		EFI_STATUS setAttributes;
		bool enable;
	} kCases[] = {
		{ "not enabled", true, EFI_SUCCESS, false },
		{ "no serial protocol", false, EFI_SUCCESS, true },
		{ "configuration failed", true, EFI_DEVICE_ERROR, true },
	};

	for (const auto& testCase : kCases) {
		SCOPED_TRACE(testCase.name);
		// This resets the fakes but not what the serial code itself remembers, so each row runs
		// serial_init again.
		SetUp();
		sProtocolFound = testCase.found;
		sSetAttributesResult = testCase.setAttributes;
		efi_serial::serial_init();
		if (testCase.enable)
			efi_serial::serial_enable();
		sSent.clear();
		Send("text\n");
		EXPECT_EQ(sSent, "");
	}

	SetUp();
	efi_serial::serial_init();
	efi_serial::serial_enable();
	// The port was found, configured and enabled, so the silence that follows can only come from
	// disabling it.
	efi_serial::serial_disable();
	sSent.clear();
	Send("text\n");
	EXPECT_EQ(sSent, "");
}


TEST_F(SerialTest, SwitchToLegacyProgramsTheUartAndSendsNothingMore)
{
	efi_serial::serial_init();
	efi_serial::serial_enable();
	// Every slot starts with a nonzero value, so the zeros expected later show that the switch
	// cleared them. Slot 0 goes from 0x2f8 to 0x3f8.
	for (uint32 i = 0; i < kMaxSerialPorts; i++)
		gKernelArgs.platform_data.serial_ports[i] = 0x2f8 + i;

	efi_serial::serial_switch_to_legacy();

	EXPECT_EQ(gKernelArgs.platform_data.serial_ports[0], 0x3f8);
	for (uint32 i = 1; i < kMaxSerialPorts; i++)
		EXPECT_EQ(gKernelArgs.platform_data.serial_ports[i], 0);

	// The order matters on a 16550 UART: 0x80 in the line control register at 0x3fb turns 0x3f8
	// and 0x3f9 into the divisor bytes, here 1 and 0, and 0x03 turns them back while selecting 8
	// data bits.
	const efi_serial::PortWrite kExpected[] = {
		{ 0x3fb, 0x80 }, { 0x3f8, 1 }, { 0x3f9, 0 }, { 0x3fb, 0x03 },
	};
	// Stops the test on a wrong count, since the loop below reads four entries.
	ASSERT_EQ(efi_serial::sPortWrites.size(), 4u);
	for (size_t i = 0; i < 4; i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(efi_serial::sPortWrites[i].port, kExpected[i].port);
		EXPECT_EQ(efi_serial::sPortWrites[i].value, kExpected[i].value);
	}

	sSent.clear();
	// Output was enabled before the switch and never disabled here, so the switch itself must stop
	// it.
	Send("Switched to legacy serial output\n");
	EXPECT_EQ(sSent, "");
}

}	// namespace
