// The EFI system table with the boot and runtime service tables, in the
// member order the firmware lays them out. Services the loader never calls
// are typed as plain pointers; they only keep the offsets right.
#ifndef EFI_SYSTEM_TABLE_H
#define EFI_SYSTEM_TABLE_H

#include "efi_types.h"

// Gives the loader typed access to tables that the firmware owns and has already filled in. The
// system table passed to the entry point leads to the boot services, the runtime services, the
// consoles and the configuration tables. Calls go through function pointers at fixed offsets, so
// adding, removing or reordering a member redirects the calls behind it. Boot services end with a
// successful ExitBootServices; runtime services remain after it.
struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL;
struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL;

enum EFI_LOCATE_SEARCH_TYPE : UINT32 {
	AllHandles = 0,
	ByRegisterNotify = 1,
	ByProtocol = 2,
};

enum EFI_RESET_TYPE : UINT32 {
	EfiResetCold = 0,
	EfiResetWarm = 1,
	EfiResetShutdown = 2,
	EfiResetPlatformSpecific = 3,
};

// One pointer wide, like a function pointer on x86-64, so a slot can later get its real EFIAPI
// signature without moving its neighbours.
typedef void* EFI_UNUSED_SERVICE;

struct EFI_BOOT_SERVICES {
	EFI_TABLE_HEADER Hdr;

	// task priority
	EFI_UNUSED_SERVICE RaiseTPL;
	EFI_UNUSED_SERVICE RestoreTPL;

	// memory
	EFI_STATUS (EFIAPI* AllocatePages)(EFI_ALLOCATE_TYPE type,
		EFI_MEMORY_TYPE memoryType, UINTN pages,
		EFI_PHYSICAL_ADDRESS* memory);
	EFI_STATUS (EFIAPI* FreePages)(EFI_PHYSICAL_ADDRESS memory, UINTN pages);
	// memoryMapSize holds the buffer's bytes on entry and the map's bytes on return; a short
	// buffer gives EFI_BUFFER_TOO_SMALL and the size needed. An allocation made for the buffer can
	// itself lengthen the map, so leave room for extra descriptors.
	EFI_STATUS (EFIAPI* GetMemoryMap)(UINTN* memoryMapSize,
		EFI_MEMORY_DESCRIPTOR* memoryMap, UINTN* mapKey,
		UINTN* descriptorSize, UINT32* descriptorVersion);
	EFI_STATUS (EFIAPI* AllocatePool)(EFI_MEMORY_TYPE poolType, UINTN size,
		void** buffer);
	EFI_STATUS (EFIAPI* FreePool)(void* buffer);

	// events and timers
	EFI_UNUSED_SERVICE CreateEvent;
	EFI_UNUSED_SERVICE SetTimer;
	EFI_STATUS (EFIAPI* WaitForEvent)(UINTN numberOfEvents, EFI_EVENT* events,
		UINTN* index);
	EFI_UNUSED_SERVICE SignalEvent;
	EFI_UNUSED_SERVICE CloseEvent;
	EFI_UNUSED_SERVICE CheckEvent;

	// protocol handlers
	EFI_UNUSED_SERVICE InstallProtocolInterface;
	EFI_UNUSED_SERVICE ReinstallProtocolInterface;
	EFI_UNUSED_SERVICE UninstallProtocolInterface;
	EFI_STATUS (EFIAPI* HandleProtocol)(EFI_HANDLE handle,
		const EFI_GUID* protocol, void** interface);
	// A reserved slot in the firmware's own table; without it HandleProtocol's successors would
	// move down by 8 bytes.
	void* Reserved;
	EFI_UNUSED_SERVICE RegisterProtocolNotify;
	// bufferSize counts bytes, not handles: 24 on return means three 8-byte handles.
	EFI_STATUS (EFIAPI* LocateHandle)(EFI_LOCATE_SEARCH_TYPE searchType,
		const EFI_GUID* protocol, void* searchKey, UINTN* bufferSize,
		EFI_HANDLE* buffer);
	EFI_UNUSED_SERVICE LocateDevicePath;
	EFI_UNUSED_SERVICE InstallConfigurationTable;

	// images
	EFI_UNUSED_SERVICE LoadImage;
	EFI_UNUSED_SERVICE StartImage;
	EFI_UNUSED_SERVICE Exit;
	EFI_UNUSED_SERVICE UnloadImage;
	// mapKey must come from the latest GetMemoryMap. If the map has changed since, the call fails
	// with EFI_INVALID_PARAMETER and the map has to be fetched again.
	EFI_STATUS (EFIAPI* ExitBootServices)(EFI_HANDLE imageHandle,
		UINTN mapKey);

	// miscellaneous
	EFI_UNUSED_SERVICE GetNextMonotonicCount;
	EFI_STATUS (EFIAPI* Stall)(UINTN microseconds);
	// The timeout is in seconds, and 0 turns the watchdog off.
	EFI_STATUS (EFIAPI* SetWatchdogTimer)(UINTN timeout, UINT64 watchdogCode,
		UINTN dataSize, CHAR16* watchdogData);

	// driver support
	EFI_UNUSED_SERVICE ConnectController;
	EFI_UNUSED_SERVICE DisconnectController;

	// open and close protocol
	EFI_UNUSED_SERVICE OpenProtocol;
	EFI_UNUSED_SERVICE CloseProtocol;
	EFI_UNUSED_SERVICE OpenProtocolInformation;

	// library
	EFI_UNUSED_SERVICE ProtocolsPerHandle;
	EFI_UNUSED_SERVICE LocateHandleBuffer;
	// Returns the first instance found for the GUID. A null registration, as serial_init and
	// quirks_fake_apple pass, searches without a registration filter.
	EFI_STATUS (EFIAPI* LocateProtocol)(const EFI_GUID* protocol,
		void* registration, void** interface);
	EFI_UNUSED_SERVICE InstallMultipleProtocolInterfaces;
	EFI_UNUSED_SERVICE UninstallMultipleProtocolInterfaces;

	// 32-bit CRC
	EFI_UNUSED_SERVICE CalculateCrc32;

	// memory utilities
	EFI_UNUSED_SERVICE CopyMem;
	EFI_UNUSED_SERVICE SetMem;
	EFI_UNUSED_SERVICE CreateEventEx;
};

struct EFI_RUNTIME_SERVICES {
	EFI_TABLE_HEADER Hdr;

	// time
	EFI_UNUSED_SERVICE GetTime;
	EFI_UNUSED_SERVICE SetTime;
	EFI_UNUSED_SERVICE GetWakeupTime;
	EFI_UNUSED_SERVICE SetWakeupTime;

	// virtual memory
	EFI_STATUS (EFIAPI* SetVirtualAddressMap)(UINTN memoryMapSize,
		UINTN descriptorSize, UINT32 descriptorVersion,
		EFI_MEMORY_DESCRIPTOR* virtualMap);
	EFI_UNUSED_SERVICE ConvertPointer;

	// variables
	EFI_UNUSED_SERVICE GetVariable;
	EFI_UNUSED_SERVICE GetNextVariableName;
	EFI_UNUSED_SERVICE SetVariable;

	// miscellaneous
	EFI_UNUSED_SERVICE GetNextHighMonotonicCount;
	// Returns nothing because a successful reset does not come back to the caller.
	void (EFIAPI* ResetSystem)(EFI_RESET_TYPE resetType,
		EFI_STATUS resetStatus, UINTN dataSize, void* resetData);

	// capsules and variable information
	EFI_UNUSED_SERVICE UpdateCapsule;
	EFI_UNUSED_SERVICE QueryCapsuleCapabilities;
	EFI_UNUSED_SERVICE QueryVariableInfo;
};

struct EFI_CONFIGURATION_TABLE {
	// The GUID has no padding (4 + 2 + 2 + 8 = 16 bytes), which lets acpi_init compare it with
	// memcmp.
	EFI_GUID VendorGuid;
	void* VendorTable;
};

struct EFI_SYSTEM_TABLE {
	EFI_TABLE_HEADER Hdr;
	CHAR16* FirmwareVendor;
	// Four bytes of padding follow, because the next handle needs 8-byte alignment: this member is
	// at 0x20 and ConsoleInHandle at 0x28.
	UINT32 FirmwareRevision;
	EFI_HANDLE ConsoleInHandle;
	EFI_SIMPLE_TEXT_INPUT_PROTOCOL* ConIn;
	EFI_HANDLE ConsoleOutHandle;
	EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* ConOut;
	EFI_HANDLE StandardErrorHandle;
	EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* StdErr;
	EFI_RUNTIME_SERVICES* RuntimeServices;
	EFI_BOOT_SERVICES* BootServices;
	UINTN NumberOfTableEntries;
	EFI_CONFIGURATION_TABLE* ConfigurationTable;
};

// Spot checks of the firmware's layout.
static_assert(offsetof(EFI_BOOT_SERVICES, ExitBootServices) == 0xe8, "layout");
// The header takes 0x18 bytes and 28 pointers come before Stall: 0x18 + 28 * 8 = 0xf8.
static_assert(offsetof(EFI_BOOT_SERVICES, Stall) == 0xf8, "layout");
static_assert(offsetof(EFI_BOOT_SERVICES, LocateProtocol) == 0x140, "layout");
// 44 pointers after the header: 0x18 + 44 * 8 = 0x178. This also catches a slot lost or added
// behind LocateProtocol.
static_assert(sizeof(EFI_BOOT_SERVICES) == 0x178, "layout");
static_assert(offsetof(EFI_RUNTIME_SERVICES, ResetSystem) == 0x68, "layout");
static_assert(offsetof(EFI_SYSTEM_TABLE, BootServices) == 0x60, "layout");
static_assert(offsetof(EFI_SYSTEM_TABLE, ConfigurationTable) == 0x70,
	"layout");

// Configuration table entries.
static const EFI_GUID kEfiAcpi20TableGuid = { 0x8868e871, 0xe4f1, 0x11d3,
	{ 0xbc, 0x22, 0x00, 0x80, 0xc7, 0x3c, 0x88, 0x81 } };
static const EFI_GUID kEfiAcpi10TableGuid = { 0xeb9d2d30, 0x2d88, 0x11d3,
	{ 0x9a, 0x16, 0x00, 0x90, 0x27, 0x3f, 0xc1, 0x4d } };

#endif
