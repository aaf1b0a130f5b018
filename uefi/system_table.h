/*
 * Fixes the binary layout through which an image reaches the firmware: the entry point receives
 * the system table, and from it come the consoles, the boot and runtime services and the array of
 * configuration tables. The firmware fills these structures, so field order and width must match
 * its own. The static_asserts pin the offsets for 64-bit and 32-bit builds and stop the compile
 * when a field shifts.
 */
#pragma once
// The system table handed to every image, and the configuration table entries.

#include "uefi/base.h"
#include "uefi/boot_services.h"
#include "uefi/console.h"
#include "uefi/runtime_services.h"

// The low byte 0x49 is 'I', so on a little-endian machine the text lies in memory in reading
// order.
inline constexpr UINT64 EFI_SYSTEM_TABLE_SIGNATURE = 0x5453595320494249ull; // "IBI SYST"

// Major goes in the upper 16 bits and minor in the lower 16: (2, 70) gives 0x00020046. A minor
// above 0xFFFF would spill into the major half.
constexpr UINT32 EFI_REVISION(UINT32 major, UINT32 minor) { return (major << 16) | minor; }

// The minor number of 2.10 is 100, not 10, which belongs to 2.1. So 0x00020064 stays above the
// 0x0002005A of 2.9, and revisions can be compared as plain integers.
inline constexpr UINT32 EFI_2_100_SYSTEM_TABLE_REVISION = EFI_REVISION(2, 100);
inline constexpr UINT32 EFI_2_90_SYSTEM_TABLE_REVISION = EFI_REVISION(2, 90);
inline constexpr UINT32 EFI_2_80_SYSTEM_TABLE_REVISION = EFI_REVISION(2, 80);
inline constexpr UINT32 EFI_2_70_SYSTEM_TABLE_REVISION = EFI_REVISION(2, 70);
inline constexpr UINT32 EFI_2_60_SYSTEM_TABLE_REVISION = EFI_REVISION(2, 60);
inline constexpr UINT32 EFI_2_50_SYSTEM_TABLE_REVISION = EFI_REVISION(2, 50);
inline constexpr UINT32 EFI_2_40_SYSTEM_TABLE_REVISION = EFI_REVISION(2, 40);
inline constexpr UINT32 EFI_2_31_SYSTEM_TABLE_REVISION = EFI_REVISION(2, 31);
inline constexpr UINT32 EFI_2_30_SYSTEM_TABLE_REVISION = EFI_REVISION(2, 30);
inline constexpr UINT32 EFI_2_20_SYSTEM_TABLE_REVISION = EFI_REVISION(2, 20);
inline constexpr UINT32 EFI_2_10_SYSTEM_TABLE_REVISION = EFI_REVISION(2, 10);
inline constexpr UINT32 EFI_2_00_SYSTEM_TABLE_REVISION = EFI_REVISION(2, 0);
inline constexpr UINT32 EFI_1_10_SYSTEM_TABLE_REVISION = EFI_REVISION(1, 10);
inline constexpr UINT32 EFI_1_02_SYSTEM_TABLE_REVISION = EFI_REVISION(1, 2);
// The three revisions below are aliases of this one, so a change here moves them all.
inline constexpr UINT32 EFI_SPECIFICATION_VERSION = EFI_2_70_SYSTEM_TABLE_REVISION;
inline constexpr UINT32 EFI_SYSTEM_TABLE_REVISION = EFI_SPECIFICATION_VERSION;
inline constexpr UINT32 EFI_BOOT_SERVICES_REVISION = EFI_SPECIFICATION_VERSION;
inline constexpr UINT32 EFI_RUNTIME_SERVICES_REVISION = EFI_SPECIFICATION_VERSION;

// VendorGuid tells what VendorTable points to, so a reader compares GUIDs before casting the
// pointer.
struct EFI_CONFIGURATION_TABLE {
  EFI_GUID VendorGuid;
  VOID *VendorTable;
};
// 16 bytes of GUID plus one pointer; this is also the stride of the ConfigurationTable array.
static_assert(sizeof(EFI_CONFIGURATION_TABLE) == EFI_WIDTH(24, 20));

struct EFI_SYSTEM_TABLE {
  EFI_TABLE_HEADER Hdr;
  CHAR16 *FirmwareVendor;
  UINT32 FirmwareRevision;
  EFI_HANDLE ConsoleInHandle;
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *ConIn;
  EFI_HANDLE ConsoleOutHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut;
  EFI_HANDLE StandardErrorHandle;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *StdErr;
  EFI_RUNTIME_SERVICES *RuntimeServices;
  EFI_BOOT_SERVICES *BootServices;
  // Bounds any search of ConfigurationTable, which has no end marker.
  UINTN NumberOfTableEntries;
  EFI_CONFIGURATION_TABLE *ConfigurationTable;
};

static_assert(EFI_OFFSET(EFI_SYSTEM_TABLE, FirmwareVendor) == 24);
static_assert(EFI_OFFSET(EFI_SYSTEM_TABLE, FirmwareRevision) == EFI_WIDTH(32, 28));
// FirmwareRevision ends at 36 in a 64-bit build, so four bytes of padding come before this handle;
// a 32-bit build has none.
static_assert(EFI_OFFSET(EFI_SYSTEM_TABLE, ConsoleInHandle) == EFI_WIDTH(40, 32));
static_assert(EFI_OFFSET(EFI_SYSTEM_TABLE, ConIn) == EFI_WIDTH(48, 36));
static_assert(EFI_OFFSET(EFI_SYSTEM_TABLE, ConsoleOutHandle) == EFI_WIDTH(56, 40));
static_assert(EFI_OFFSET(EFI_SYSTEM_TABLE, ConOut) == EFI_WIDTH(64, 44));
static_assert(EFI_OFFSET(EFI_SYSTEM_TABLE, StandardErrorHandle) == EFI_WIDTH(72, 48));
static_assert(EFI_OFFSET(EFI_SYSTEM_TABLE, StdErr) == EFI_WIDTH(80, 52));
static_assert(EFI_OFFSET(EFI_SYSTEM_TABLE, RuntimeServices) == EFI_WIDTH(88, 56));
static_assert(EFI_OFFSET(EFI_SYSTEM_TABLE, BootServices) == EFI_WIDTH(96, 60));
static_assert(EFI_OFFSET(EFI_SYSTEM_TABLE, NumberOfTableEntries) == EFI_WIDTH(104, 64));
static_assert(EFI_OFFSET(EFI_SYSTEM_TABLE, ConfigurationTable) == EFI_WIDTH(112, 68));
static_assert(sizeof(EFI_SYSTEM_TABLE) == EFI_WIDTH(120, 72));

// Entry point of every image.
typedef EFI_STATUS(EFIAPI *EFI_IMAGE_ENTRY_POINT)(EFI_HANDLE ImageHandle,
                                                  EFI_SYSTEM_TABLE *SystemTable);
