// Basic UEFI data types, status codes and GUIDs, as the firmware's calling
// convention and record layouts define them for x86-64.
#ifndef EFI_TYPES_H
#define EFI_TYPES_H

#include <SupportDefs.h>

// Firmware entry points use the Microsoft x64 calling convention.
#define EFIAPI __attribute__((ms_abi))

typedef uint8 BOOLEAN;
typedef int64 INTN;
typedef uint64 UINTN;
typedef int8 INT8;
typedef uint8 UINT8;
typedef int16 INT16;
typedef uint16 UINT16;
typedef int32 INT32;
typedef uint32 UINT32;
typedef int64 INT64;
typedef uint64 UINT64;
typedef char CHAR8;
typedef char16_t CHAR16;
typedef void VOID;

typedef UINTN EFI_STATUS;
typedef void* EFI_HANDLE;
typedef void* EFI_EVENT;
typedef UINT64 EFI_LBA;
typedef UINTN EFI_TPL;
typedef UINT64 EFI_PHYSICAL_ADDRESS;
typedef UINT64 EFI_VIRTUAL_ADDRESS;

struct EFI_GUID {
	UINT32 Data1;
	UINT16 Data2;
	UINT16 Data3;
	UINT8 Data4[8];
};

// Status codes: errors have the top bit set, warnings do not.
static const EFI_STATUS kEfiErrorBit = (EFI_STATUS)1 << 63;
#define EFI_ERROR_CODE(code) (kEfiErrorBit | (code))
#define EFI_ERROR(status) (((status) & kEfiErrorBit) != 0)

enum : EFI_STATUS {
	EFI_SUCCESS = 0,
	EFI_LOAD_ERROR = EFI_ERROR_CODE(1),
	EFI_INVALID_PARAMETER = EFI_ERROR_CODE(2),
	EFI_UNSUPPORTED = EFI_ERROR_CODE(3),
	EFI_BAD_BUFFER_SIZE = EFI_ERROR_CODE(4),
	EFI_BUFFER_TOO_SMALL = EFI_ERROR_CODE(5),
	EFI_NOT_READY = EFI_ERROR_CODE(6),
	EFI_DEVICE_ERROR = EFI_ERROR_CODE(7),
	EFI_WRITE_PROTECTED = EFI_ERROR_CODE(8),
	EFI_OUT_OF_RESOURCES = EFI_ERROR_CODE(9),
	EFI_VOLUME_CORRUPTED = EFI_ERROR_CODE(10),
	EFI_VOLUME_FULL = EFI_ERROR_CODE(11),
	EFI_NO_MEDIA = EFI_ERROR_CODE(12),
	EFI_MEDIA_CHANGED = EFI_ERROR_CODE(13),
	EFI_NOT_FOUND = EFI_ERROR_CODE(14),
	EFI_ACCESS_DENIED = EFI_ERROR_CODE(15),
	EFI_NO_RESPONSE = EFI_ERROR_CODE(16),
	EFI_NO_MAPPING = EFI_ERROR_CODE(17),
	EFI_TIMEOUT = EFI_ERROR_CODE(18),
	EFI_NOT_STARTED = EFI_ERROR_CODE(19),
	EFI_ALREADY_STARTED = EFI_ERROR_CODE(20),
	EFI_ABORTED = EFI_ERROR_CODE(21),
};

// Every firmware table starts with this header.
struct EFI_TABLE_HEADER {
	UINT64 Signature;
	UINT32 Revision;
	UINT32 HeaderSize;
	UINT32 CRC32;
	UINT32 Reserved;
};

enum EFI_ALLOCATE_TYPE : UINT32 {
	AllocateAnyPages = 0,
	AllocateMaxAddress = 1,
	AllocateAddress = 2,
};

enum EFI_MEMORY_TYPE : UINT32 {
	EfiReservedMemoryType = 0,
	EfiLoaderCode = 1,
	EfiLoaderData = 2,
	EfiBootServicesCode = 3,
	EfiBootServicesData = 4,
	EfiRuntimeServicesCode = 5,
	EfiRuntimeServicesData = 6,
	EfiConventionalMemory = 7,
	EfiUnusableMemory = 8,
	EfiACPIReclaimMemory = 9,
	EfiACPIMemoryNVS = 10,
	EfiMemoryMappedIO = 11,
	EfiMemoryMappedIOPortSpace = 12,
	EfiPalCode = 13,
	EfiPersistentMemory = 14,
};

// Memory attribute bits of a descriptor.
static const UINT64 kEfiMemoryRuntime = (UINT64)1 << 63;

// One entry of the firmware memory map. The firmware's descriptor size may
// be larger than this record: step through the map by the reported size.
struct EFI_MEMORY_DESCRIPTOR {
	UINT32 Type;
	EFI_PHYSICAL_ADDRESS PhysicalStart;
	EFI_VIRTUAL_ADDRESS VirtualStart;
	UINT64 NumberOfPages;
	UINT64 Attribute;
};

static const UINTN kEfiPageSize = 4096;

#endif
