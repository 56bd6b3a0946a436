// Status code messages: the text of every code that has one, grouped by
// error range, and strerror for all others.
#include <stdio.h>
#include <string.h>

#include <support/status.h>


namespace {

// One message within a range. Storing only the offset keeps the tables independent of the range
// bases, and the offsets may have gaps because they are searched, not used as indexes.
struct ErrorMessage {
	uint16 offset;	// from the base of its range
	const char* text;
};

// General
const ErrorMessage kGeneralMessages[] = {
	{ 0x0, "Out of memory" },
	{ 0x1, "I/O error" },
	{ 0x2, "Permission denied" },
	{ 0x3, "Index not in range for the data set" },
	{ 0x4, "Bad argument type passed to function" },
	{ 0x5, "Invalid Argument" },
	{ 0x6, "Mismatched values passed to function" },
	{ 0x7, "Name not found" },
	{ 0x8, "Name in use" },
	{ 0x9, "Operation timed out" },
	{ 0xa, "Interrupted system call" },
	{ 0xb, "Operation would block" },
	{ 0xc, "Operation canceled" },
	{ 0xd, "Initialization failed" },
	{ 0xe, "Device/File/Resource busy" },
	{ 0xf, "Operation not allowed" },
	{ 0x10, "Bad data" },
	{ 0x11, "No, really, don't do that" },
};

// Operating system: semaphores, threads, teams, ports, images
const ErrorMessage kSystemMessages[] = {
	{ 0x0, "Bad semaphore ID" },
	{ 0x1, "No more semaphores" },
	{ 0x100, "Bad thread ID" },
	{ 0x101, "No more threads" },
	{ 0x102, "Thread is inappropriate state" },
	{ 0x103, "Operation on invalid team" },
	{ 0x104, "No more teams" },
	{ 0x200, "Bad port ID" },
	{ 0x201, "No more ports available" },
	{ 0x300, "Bad image ID" },
	{ 0x301, "Bad address" },
	{ 0x302, "Not an executable" },
	{ 0x303, "Missing library" },
	{ 0x304, "Symbol not found" },
	{ 0x305, "Unknown executable format" },
	{ 0x306, "Unsupported legacy executable" },
	{ 0x400, "Debugger already installed for this team" },
};

// Application messaging and launching
const ErrorMessage kMessagingMessages[] = {
	{ 0x0, "Invalid or unwanted reply" },
	{ 0x1, "Duplicate reply" },
	{ 0x2, "Can't send message to self" },
	{ 0x3, "Bad handler" },
	{ 0x4, "Already running" },
	{ 0x5, "Launch failed" },
	{ 0x6, "Ambiguous app launch" },
	{ 0x7, "Unknown MIME type" },
	{ 0x8, "Bad script syntax" },
	{ 0x9, "Could not resolve a link" },
	{ 0xa, "File is mistakenly marked as executable" },
	{ 0xb, "Application could not be found" },
	{ 0xc, "Application is in the trash" },
	{ 0xd, "There is no preferred application for this type of file" },
	{ 0xe, "This file has a preferred app, but it could not be found" },
	{ 0xf, "Bad sniffer rule" },
	{ 0x10, "Data is not a message" },
	{ 0x11, "System shutdown cancelled" },
	{ 0x12, "System shutting down" },
};

// Media
const ErrorMessage kMediaMessages[] = {
	{ 0x0, "Stream not found" },
	{ 0x1, "Server not found" },
	{ 0x2, "Resource not found" },
	{ 0x3, "Resource unavailable" },
	{ 0x4, "Bad subscriber" },
	{ 0x5, "Subscriber not entered" },
	{ 0x6, "Buffer not available" },
	{ 0x7, "Last buffer" },
	{ 0x64, "System failure" },
	{ 0x65, "Bad media node" },
	{ 0x66, "Media node busy" },
	{ 0x67, "Bad media format" },
	{ 0x68, "Bad buffer" },
	{ 0x69, "Too many nodes" },
	{ 0x6a, "Too many buffers" },
	{ 0x6b, "Media node already exists" },
	{ 0x6c, "Buffer already exists" },
	{ 0x6d, "Cannot seek" },
	{ 0x6e, "Cannot change run mode" },
	{ 0x6f, "Application already registered" },
	{ 0x70, "Application not registered" },
	{ 0x71, "Cannot reclaim buffers" },
	{ 0x72, "Buffers not reclaimed" },
	{ 0x73, "Time source stopped" },
	{ 0x74, "Time source busy" },
	{ 0x75, "Bad source" },
	{ 0x76, "Bad destination" },
	{ 0x77, "Already connected" },
	{ 0x78, "Not connected" },
	{ 0x79, "Bad clipping format" },
	{ 0x7a, "Media addon failed" },
	{ 0x7b, "Media addon disabled" },
	{ 0x7c, "Change in progress" },
	{ 0x7d, "Stale change count" },
	{ 0x7e, "Media addon restricted" },
	{ 0x7f, "No handler" },
	{ 0x80, "Duplicate format" },
	{ 0x81, "Realtime disabled" },
	{ 0x82, "Realtime unavailable" },
};

// Data translation
const ErrorMessage kTranslationMessages[] = {
	{ 0x1, "No translator found" },
	{ 0x2, "Illegal data" },
};

// Storage
const ErrorMessage kStorageMessages[] = {
	{ 0x0, "Bad file descriptor" },
	{ 0x1, "No such file or directory" },
	{ 0x2, "File or Directory already exists" },
	{ 0x3, "No such file or directory" },
	{ 0x4, "File name too long" },
	{ 0x5, "Not a directory" },
	{ 0x6, "Directory not empty" },
	{ 0x7, "No space left on device" },
	{ 0x8, "Read-only file system" },
	{ 0x9, "Is a directory" },
	{ 0xa, "Too many open files" },
	{ 0xb, "Cross-device link" },
	{ 0xc, "Too many symbolic links" },
	{ 0xd, "Broken pipe" },
	{ 0xe, "Operation not supported" },
	{ 0xf, "Partition too small to contain filesystem" },
	{ 0x10, "Data read partially" },
	{ 0x11, "Data written partially" },
};

// POSIX
const ErrorMessage kPosixMessages[] = {
	{ 0x0, "Out of memory" },
	{ 0x1, "Argument too big" },
	{ 0x2, "No child process" },
	{ 0x3, "Resource deadlock" },
	{ 0x4, "File too large" },
	{ 0x5, "Too many links" },
	{ 0x6, "File table overflow" },
	{ 0x7, "No such device" },
	{ 0x8, "No record locks available" },
	{ 0x9, "Function not implemented" },
	{ 0xa, "Not a tty" },
	{ 0xb, "Device not accessible" },
	{ 0xc, "Seek not allowed on file descriptor" },
	{ 0xd, "No such process" },
	{ 0xe, "File Position Error" },
	{ 0xf, "Signal Error" },
	{ 0x10, "Numerical argument out of range" },
	{ 0x11, "Range Error" },
	{ 0x12, "Protocol wrong type for socket" },
	{ 0x13, "Protocol not supported" },
	{ 0x14, "Protocol family not supported" },
	{ 0x15, "Address family not supported by protocol family" },
	{ 0x16, "Address already in use" },
	{ 0x17, "Can't assign requested address" },
	{ 0x18, "Network is down" },
	{ 0x19, "Network is unreachable" },
	{ 0x1a, "Network dropped connection on reset" },
	{ 0x1b, "Software caused connection abort" },
	{ 0x1c, "Connection reset by peer" },
	{ 0x1d, "Socket is already connected" },
	{ 0x1e, "Socket is not connected" },
	{ 0x1f, "Can't send after socket shutdown" },
	{ 0x20, "Connection refused" },
	{ 0x21, "No route to host" },
	{ 0x22, "Protocol option not available" },
	{ 0x23, "No buffer space available" },
	{ 0x24, "Operation now in progress" },
	{ 0x25, "Operation already in progress" },
	{ 0x26, "Illegal byte sequence" },
	{ 0x27, "No message of desired type" },
	{ 0x28, "Stale file handle" },
	{ 0x29, "Value too large for defined type" },
	{ 0x2a, "Message too long" },
	{ 0x2b, "Operation not supported" },
	{ 0x2c, "Socket operation on non-socket" },
	{ 0x2d, "Host is down" },
	{ 0x2e, "Bad message" },
	{ 0x2f, "Operation canceled" },
	{ 0x30, "Destination address required" },
	{ 0x31, "Reserved" },
	{ 0x32, "Identifier removed" },
	{ 0x33, "Reserved" },
	{ 0x34, "No message available" },
	{ 0x35, "Reserved" },
	{ 0x36, "No STREAM resources" },
	{ 0x37, "Not a STREAM" },
	{ 0x38, "Not supported" },
	{ 0x39, "Protocol error" },
	{ 0x3a, "STREAM ioctl() timeout" },
	{ 0x3b, "Text file busy" },
	{ 0x3c, "No such attribute" },
	{ 0x3d, "State not recoverable" },
	{ 0x3e, "Previous owner died" },
};

// Mail
const ErrorMessage kMailMessages[] = {
	{ 0x0, "No mail daemon" },
	{ 0x1, "Unknown mail user" },
	{ 0x2, "Wrong password (mail)" },
	{ 0x3, "Mail unknown host" },
	{ 0x4, "Mail access error" },
	{ 0x5, "Unknown mail field" },
	{ 0x6, "No mail recipient" },
	{ 0x7, "Invalid mail" },
};

// Printing
const ErrorMessage kPrintMessages[] = {
	{ 0x0, "No print server" },
};

// Devices
const ErrorMessage kDeviceMessages[] = {
	{ 0x0, "Invalid device ioctl" },
	{ 0x1, "No device memory" },
	{ 0x2, "Bad drive number" },
	{ 0x3, "No media present" },
	{ 0x4, "Device unreadable" },
	{ 0x5, "Device format error" },
	{ 0x6, "Device timeout" },
	{ 0x7, "Device recalibrate error" },
	{ 0x8, "Device seek error" },
	{ 0x9, "Device ID error" },
	{ 0xa, "Device read error" },
	{ 0xb, "Device write error" },
	{ 0xc, "Device not ready" },
	{ 0xd, "Device media changed" },
	{ 0xe, "Device media change requested" },
	{ 0xf, "Resource conflict" },
	{ 0x10, "Configuration error" },
	{ 0x11, "Disabled by user" },
	{ 0x12, "Drive door open" },
	{ 0x14, "Device check-sum error" },
	{ 0x15, "Device stalled" },
	{ 0x18, "Device data overrun" },
	{ 0x19, "Device data underrun" },
	{ 0x1a, "Device FIFO overrun" },
	{ 0x1b, "Device FIFO underrun" },
	{ 0x1c, "Device pending" },
	{ 0x1d, "Multiple device errors" },
	{ 0x1e, "Device too late" },
};

// A block of codes that share a base. Its end is not stored: it reaches up to the base of the next
// entry, and the last entry reaches up to the largest negative code.
struct ErrorRange {
	// Compared as a signed number. All bases are negative, and among negative values the signed
	// order is the same as the order of their hexadecimal forms.
	status_t base;
	// Names the range in the text for codes without a message of their own.
	const char* name;
	// Null for a range without messages; messageCount is then 0, so the search loop never touches
	// the pointer.
	const ErrorMessage* messages;
	size_t messageCount;
};

// The count comes from sizeof, so messages must be the array itself and not a pointer to it.
// Ranges without a table are therefore written out by hand with a null pointer and a count of 0.
#define ERROR_RANGE(base, name, messages) \
	{ base, name, messages, sizeof(messages) / sizeof(messages[0]) }

// In ascending order of base.
const ErrorRange kErrorBases[] = {
	ERROR_RANGE(STATUS_GENERAL_ERROR_BASE, "General ", kGeneralMessages),
	ERROR_RANGE(STATUS_OS_ERROR_BASE, "OS ", kSystemMessages),
	ERROR_RANGE(STATUS_APP_ERROR_BASE, "Messaging ", kMessagingMessages),
	{ STATUS_INTERFACE_ERROR_BASE, "Interface ", nullptr, 0 },
	ERROR_RANGE(STATUS_MEDIA_ERROR_BASE, "Media ", kMediaMessages),
	ERROR_RANGE(STATUS_TRANSLATION_ERROR_BASE, "Translation ",
		kTranslationMessages),
	{ STATUS_MIDI_ERROR_BASE, "MIDI ", nullptr, 0 },
	ERROR_RANGE(STATUS_STORAGE_ERROR_BASE, "Storage ", kStorageMessages),
	ERROR_RANGE(STATUS_POSIX_ERROR_BASE, "POSIX ", kPosixMessages),
	ERROR_RANGE(STATUS_MAIL_ERROR_BASE, "Mail ", kMailMessages),
	ERROR_RANGE(STATUS_PRINT_ERROR_BASE, "Print ", kPrintMessages),
	ERROR_RANGE(STATUS_DEVICE_ERROR_BASE, "Device ", kDeviceMessages),
	{ STATUS_ERRORS_END, "Application ", nullptr, 0 },
};

// Derived from the table, so an added range is picked up by range_of without further changes,
// provided it is inserted in base order.
const size_t kErrorRangeCount = sizeof(kErrorBases) / sizeof(kErrorBases[0]);


// The last range whose base is not above `code`; `code` must be negative.
const ErrorRange&
range_of(status_t code)
{
	// Starting at the first range needs no check, because its base is the lowest 32-bit value and
	// no code can lie below it.
	size_t index = 0;
	// Moves on while the next range also starts at or below the code. For 0x80004801 it passes the
	// media base, stops at index 5 because the next base is 0x80005000, and yields the translation
	// range. The index test comes first so that the table is not read past its end; a code such as
	// -2 stays on the last entry.
	while (index + 1 < kErrorRangeCount && kErrorBases[index + 1].base <= code)
		index++;
	return kErrorBases[index];
}

// Text for codes without a message; overwritten by the next such call.
char sUnknownErrorText[48];

}	// namespace


// Settles the codes outside the tables first, then finds the range of a negative code and searches
// its messages for the offset. The result points to constant text that stays valid and must not be
// freed. Null means that there is no message, which strerror and strerror_r handle differently.
const char*
error_description(status_t code)
{
	if (code == STATUS_OK)
		return "No error";
	// Has to precede the range lookup: -1 would land in the last range, which has no messages, and
	// come back as null.
	if (code == STATUS_ERROR)
		return "General system error";
	// Positive values are not status codes, and range_of requires a negative one; it would put any
	// positive value into the last range.
	if (code > 0)
		return nullptr;

	const ErrorRange& range = range_of(code);
	// The distance from the base, computed unsigned: 0x80001302 minus 0x80001000 gives 0x302, the
	// entry "Not an executable".
	uint32 offset = (uint32)code - (uint32)range.base;
	// A linear search, since offsets jump, for instance from 0x1 to 0x100 in the system table, and
	// cannot index the array.
	for (size_t i = 0; i < range.messageCount; i++) {
		if (range.messages[i].offset == offset)
			return range.messages[i].text;
	}
	// Reached for a gap in a table, an offset past its last entry or a range without a table.
	return nullptr;
}


// Unlike error_description this never returns null: a code without a message gets a generated
// text. That text lives in the one shared buffer, so a caller who needs it beyond the next such
// call must copy it.
char*
strerror(int code)
{
	const char* text = error_description(code);
	// The cast only satisfies the standard signature. The text is a string literal, so callers
	// must not write to it.
	if (text != nullptr)
		return (char*)text;

	// Zero already has a message, so only positive codes take this branch. The split also ensures
	// that range_of below is called with a negative code alone.
	if (code >= 0) {
		snprintf(sUnknownErrorText, sizeof(sUnknownErrorText),
			"No Error (%d)", code);
	} else {
		// The range name brings its own trailing space, so 0x80003001 becomes "Unknown Interface
		// Error (-2147471359)". The longest result has a 12-character name and an 11-character
		// number, 39 characters in all, which fits the 48-byte buffer with its terminator.
		snprintf(sUnknownErrorText, sizeof(sUnknownErrorText),
			"Unknown %sError (%d)", range_of(code).name, code);
	}
	return sUnknownErrorText;
}


// Writes into the caller's buffer and never uses the shared one. There is no generated text here:
// a code without a message returns STATUS_BAD_VALUE and leaves the buffer untouched, so its
// content must not be used after a failure.
int
strerror_r(int code, char* buffer, size_t size)
{
	const char* text = error_description(code);
	if (text == nullptr)
		return STATUS_BAD_VALUE;
	// Cuts the text to fit and terminates it if size is not 0; with size 8, "Bad data" is stored
	// as "Bad dat". Truncation is not reported, as the length returned by strlcpy is ignored and
	// the result is still 0.
	strlcpy(buffer, text, size);
	return 0;
}
