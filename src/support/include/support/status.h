// Status codes of the loader: 0 is success, every error is negative.
#ifndef SUPPORT_STATUS_H
#define SUPPORT_STATUS_H

#include <SupportDefs.h>

// The casts matter for the codes below: 0x80000000 is an unsigned literal, and only as a 32-bit
// status_t does it become -2147483648, so that a test for a negative value recognises it.
#define STATUS_OK ((status_t)0)
// As -1 this is numerically above STATUS_ERRORS_END and belongs to no range with messages, so
// error_description tests for it before any range lookup.
#define STATUS_ERROR ((status_t)-1)
#define STATUS_NO_MEMORY ((status_t)0x80000000)
#define STATUS_IO_ERROR ((status_t)0x80000001)
#define STATUS_PERMISSION_DENIED ((status_t)0x80000002)
#define STATUS_BAD_INDEX ((status_t)0x80000003)
#define STATUS_BAD_TYPE ((status_t)0x80000004)
#define STATUS_BAD_VALUE ((status_t)0x80000005)
#define STATUS_MISMATCHED_VALUES ((status_t)0x80000006)
#define STATUS_NAME_NOT_FOUND ((status_t)0x80000007)
#define STATUS_NAME_IN_USE ((status_t)0x80000008)
#define STATUS_TIMED_OUT ((status_t)0x80000009)
#define STATUS_INTERRUPTED ((status_t)0x8000000A)
#define STATUS_WOULD_BLOCK ((status_t)0x8000000B)
#define STATUS_CANCELED ((status_t)0x8000000C)
#define STATUS_NO_INIT ((status_t)0x8000000D)
#define STATUS_BUSY ((status_t)0x8000000E)
#define STATUS_NOT_ALLOWED ((status_t)0x8000000F)
#define STATUS_BAD_DATA ((status_t)0x80000010)
// A code is its range base plus an offset: 0x80001301 is STATUS_OS_ERROR_BASE plus 0x301, the
// offset that selects "Bad address" in the message table.
#define STATUS_BAD_ADDRESS ((status_t)0x80001301)
#define STATUS_NOT_AN_EXECUTABLE ((status_t)0x80001302)
#define STATUS_MISSING_SYMBOL ((status_t)0x80001304)
#define STATUS_UNKNOWN_EXECUTABLE ((status_t)0x80001305)
#define STATUS_FILE_ERROR ((status_t)0x80006000)
#define STATUS_FILE_EXISTS ((status_t)0x80006002)
#define STATUS_ENTRY_NOT_FOUND ((status_t)0x80006003)
#define STATUS_NAME_TOO_LONG ((status_t)0x80006004)
#define STATUS_NOT_A_DIRECTORY ((status_t)0x80006005)
#define STATUS_DIRECTORY_NOT_EMPTY ((status_t)0x80006006)
#define STATUS_DEVICE_FULL ((status_t)0x80006007)
#define STATUS_READ_ONLY_DEVICE ((status_t)0x80006008)
#define STATUS_IS_A_DIRECTORY ((status_t)0x80006009)
#define STATUS_NO_MORE_FDS ((status_t)0x8000600A)
#define STATUS_LINK_LIMIT ((status_t)0x8000600C)
// Differs in value from STATUS_OPERATION_NOT_SUPPORTED and STATUS_NOT_SUPPORTED, so a comparison
// with one of the three does not catch the others.
#define STATUS_UNSUPPORTED ((status_t)0x8000600E)
#define STATUS_PARTITION_TOO_SMALL ((status_t)0x8000600F)
#define STATUS_PARTIAL_READ ((status_t)0x80006010)
#define STATUS_PARTIAL_WRITE ((status_t)0x80006011)
#define STATUS_NOT_IMPLEMENTED ((status_t)0x80007009)
#define STATUS_RANGE ((status_t)0x80007011)
#define STATUS_BUFFER_OVERFLOW ((status_t)0x80007029)
#define STATUS_OPERATION_NOT_SUPPORTED ((status_t)0x8000702B)
#define STATUS_BAD_MESSAGE ((status_t)0x8000702E)
#define STATUS_NOT_SUPPORTED ((status_t)0x80007038)

// Bases of the error ranges; the first range starts at the most negative
// 32-bit value.
#define STATUS_GENERAL_ERROR_BASE ((status_t)0x80000000)
#define STATUS_OS_ERROR_BASE ((status_t)0x80001000)
#define STATUS_APP_ERROR_BASE ((status_t)0x80002000)
#define STATUS_INTERFACE_ERROR_BASE ((status_t)0x80003000)
#define STATUS_MEDIA_ERROR_BASE ((status_t)0x80004000)
// Starts only 0x800 above the media base, so media offsets must stay below 0x800 or the lookup
// assigns them to this range.
#define STATUS_TRANSLATION_ERROR_BASE ((status_t)0x80004800)
#define STATUS_MIDI_ERROR_BASE ((status_t)0x80005000)
#define STATUS_STORAGE_ERROR_BASE ((status_t)0x80006000)
#define STATUS_POSIX_ERROR_BASE ((status_t)0x80007000)
#define STATUS_MAIL_ERROR_BASE ((status_t)0x80008000)
#define STATUS_PRINT_ERROR_BASE ((status_t)0x80009000)
#define STATUS_DEVICE_ERROR_BASE ((status_t)0x8000A000)
// Also serves as the base of the last entry in the range table, which takes the negative codes
// from here upwards.
#define STATUS_ERRORS_END ((status_t)0x8000FFFF)

#ifdef __cplusplus
// The message of a code, or null when it has none (loader's own table).
extern "C" const char* error_description(status_t code);
#endif

#endif
