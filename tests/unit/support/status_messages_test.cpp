// Status code messages: table lookups, the texts for codes without a
// message, and the bounded copy of strerror_r.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>

#include <support/status.h>
#include <quelt_names.h>

namespace {

// Follows a status code through three functions. error_description() gives null for a code without
// a message, quelt_strerror() then builds a text from the code's range and number, and
// quelt_strerror_r() refuses such a code. unknown_text() rebuilds the generated text for the range
// test. quelt_strerror() reuses one buffer for generated texts, so a result has to be compared or
// copied before the next such call.
std::string
unknown_text(const char* rangeName, int code)
{
	char text[64];
	// The range name brings its own trailing space: "OS " and -5 give "Unknown OS Error (-5)".
	snprintf(text, sizeof(text), "Unknown %sError (%d)", rangeName, code);
	return text;
}

}	// namespace


TEST(StatusMessagesTest, NamedCodesHaveTheirMessages)
{
	struct Case {
		status_t code;
		const char* message;
	};
	// Several entries are the last named code before a gap or the end of a range. Media 0x82 and
	// POSIX 0x3e have a message here, while 0x83 and 0x3f appear below among the codes without
	// one.
	const Case kCases[] = {
		{ STATUS_OK, "No error" },
		{ STATUS_ERROR, "General system error" },
		{ STATUS_NO_MEMORY, "Out of memory" },
		{ STATUS_BAD_VALUE, "Invalid Argument" },
		{ STATUS_BAD_DATA, "Bad data" },
		{ STATUS_BAD_DATA + 1, "No, really, don't do that" },
		{ STATUS_BAD_ADDRESS, "Bad address" },
		{ STATUS_OS_ERROR_BASE, "Bad semaphore ID" },
		{ STATUS_OS_ERROR_BASE + 0x400,
			"Debugger already installed for this team" },
		{ STATUS_APP_ERROR_BASE + 0x12, "System shutting down" },
		{ STATUS_MEDIA_ERROR_BASE + 0x82, "Realtime unavailable" },
		{ STATUS_TRANSLATION_ERROR_BASE + 1, "No translator found" },
		{ STATUS_FILE_ERROR, "Bad file descriptor" },
		{ STATUS_PARTIAL_WRITE, "Data written partially" },
		{ STATUS_NOT_IMPLEMENTED, "Function not implemented" },
		{ STATUS_RANGE, "Range Error" },
		{ STATUS_NOT_SUPPORTED, "Not supported" },
		{ STATUS_POSIX_ERROR_BASE + 0x3e, "Previous owner died" },
		{ STATUS_MAIL_ERROR_BASE + 7, "Invalid mail" },
		{ STATUS_PRINT_ERROR_BASE, "No print server" },
		{ STATUS_DEVICE_ERROR_BASE + 0x1e, "Device too late" },
	};
	for (const Case& testCase : kCases) {
		const char* description = error_description(testCase.code);
		ASSERT_NE(description, nullptr) << testCase.code;
		EXPECT_STREQ(description, testCase.message) << testCase.code;
		EXPECT_STREQ(quelt_strerror(testCase.code), testCase.message)
			<< testCase.code;
	}
}


TEST(StatusMessagesTest, BothNotFoundCodesReadTheSame)
{
	// The literal is too large for int, and the cast turns it into the negative status value.
	EXPECT_STREQ(quelt_strerror((status_t)0x80006003),
		"No such file or directory");
	EXPECT_STREQ(quelt_strerror((status_t)0x80006001),
		"No such file or directory");
}


TEST(StatusMessagesTest, CodesWithoutMessageNameTheirRange)
{
	struct Case {
		status_t code;
		const char* rangeName;
	};
	// A code belongs to the range with the highest base not above it, so STATUS_OS_ERROR_BASE - 1
	// still counts as General. From STATUS_ERRORS_END upwards, which includes -2, negative codes
	// are Application errors.
	const Case kCases[] = {
		{ STATUS_BAD_DATA + 2, "General " },
		{ STATUS_OS_ERROR_BASE - 1, "General " },
		{ STATUS_OS_ERROR_BASE + 2, "OS " },
		{ STATUS_MEDIA_ERROR_BASE + 0x83, "Media " },
		{ STATUS_TRANSLATION_ERROR_BASE, "Translation " },
		{ STATUS_INTERFACE_ERROR_BASE, "Interface " },
		{ STATUS_MIDI_ERROR_BASE + 5, "MIDI " },
		{ (status_t)0x80006012, "Storage " },
		{ STATUS_POSIX_ERROR_BASE - 1, "Storage " },
		{ STATUS_POSIX_ERROR_BASE + 0x3f, "POSIX " },
		{ STATUS_DEVICE_ERROR_BASE + 0x13, "Device " },
		{ STATUS_ERRORS_END - 1, "Device " },
		{ STATUS_ERRORS_END, "Application " },
		{ -2, "Application " },
	};
	for (const Case& testCase : kCases) {
		EXPECT_EQ(error_description(testCase.code), nullptr) << testCase.code;
		EXPECT_EQ(std::string(quelt_strerror(testCase.code)),
			unknown_text(testCase.rangeName, testCase.code));
	}
	// Spelled out in full so that one case does not depend on unknown_text(): 0x80006012 is
	// 2147508242, and less 2^32 that is -2147459054.
	EXPECT_EQ(std::string(quelt_strerror((status_t)0x80006012)),
		"Unknown Storage Error (-2147459054)");
}


TEST(StatusMessagesTest, PositiveCodesAreNoErrors)
{
	// Zero has a message of its own, "No error". Other positive codes get the generated "No Error
	// (n)" with a capital E.
	EXPECT_STREQ(quelt_strerror(0), "No error");
	EXPECT_STREQ(quelt_strerror(5), "No Error (5)");
	EXPECT_STREQ(quelt_strerror(0x7fffffff), "No Error (2147483647)");
	EXPECT_EQ(error_description(5), nullptr);
}


TEST(StatusMessagesTest, UnknownTextLivesInOneReusedBuffer)
{
	char* first = quelt_strerror(-2);
	EXPECT_STREQ(first, "Unknown Application Error (-2)");
	// This overwrites the text that first points to, which is why first reads differently below.
	char* second = quelt_strerror(7);
	EXPECT_EQ(first, second);
	EXPECT_STREQ(first, "No Error (7)");
	// A code with a message leaves the buffer alone.
	EXPECT_STRNE(quelt_strerror(STATUS_BAD_VALUE), first);
	EXPECT_STREQ(first, "No Error (7)");
}


TEST(StatusMessagesTest, StrerrorRCopiesWithTruncation)
{
	const char* message = "Bad file descriptor";
	// The message has 19 characters, so size 20 is the first to hold it with its terminator. The
	// loop ends at 21, which keeps buffer[size] inside the 32 bytes.
	for (size_t size = 1; size <= strlen(message) + 2; size++) {
		char buffer[32];
		memset(buffer, '#', sizeof(buffer));
		ASSERT_EQ(quelt_strerror_r(STATUS_FILE_ERROR, buffer, size), 0);
		// One byte goes to the terminator: size 4 keeps 3 characters, "Bad".
		size_t kept = std::min(size - 1, strlen(message));
		EXPECT_EQ(std::string(buffer), std::string(message, kept));
		EXPECT_EQ(buffer[size], '#') << size;
	}

	char untouched[4] = { '#', '#', '#', '#' };
	// Size 0 leaves no room even for a terminator, yet the call succeeds and writes nothing.
	EXPECT_EQ(quelt_strerror_r(STATUS_OK, untouched, 0), 0);
	EXPECT_EQ(untouched[0], '#');
	EXPECT_EQ(quelt_strerror_r(STATUS_OK, untouched, sizeof(untouched)), 0);
	EXPECT_STREQ(untouched, "No ");
}


TEST(StatusMessagesTest, StrerrorRRejectsCodesWithoutMessage)
{
	// quelt_strerror() has a generated text for each of these codes, but here they are errors and
	// the buffer must stay as it was.
	for (int code : { (int)0x80006012, -2, 5, (int)STATUS_ERRORS_END }) {
		char buffer[16];
		memset(buffer, '#', sizeof(buffer));
		EXPECT_EQ(quelt_strerror_r(code, buffer, sizeof(buffer)),
			STATUS_BAD_VALUE) << code;
		for (char c : buffer)
			ASSERT_EQ(c, '#') << code;
	}
}
