#pragma once
// Protocol display names, the GUIDs behind them, dump texts for a few
// protocol instances and driver names from the component-name protocols.
// The names live in the handle-parsing string package.

#include "uefi/uefi.h"

inline constexpr EFI_GUID HandleParsingPackageGuid = {
    0xb8969637, 0x81de, 0x43af, {0xbc, 0x9a, 0x24, 0xd9, 0x89, 0x13, 0xf2, 0xf6}};

// NULL until ProtocolNamesInit has added the package.
extern EFI_HII_HANDLE HandleParsingStringPackage;

// A new pool text describing the protocol instance on Handle, or NULL.
typedef CHAR16 *(*ProtocolDumpFunction)(EFI_HANDLE Handle, BOOLEAN Verbose);

struct ProtocolNameRow {
  UINT16 StringId;               // display name in HandleParsingStringPackage
  const EFI_GUID *Guid;          // NULL in the end row ("UnknownDevice")
  ProtocolDumpFunction Dump;     // NULL for most rows
};

inline constexpr UINTN ProtocolNameRowCount = 100;
// ProtocolNameRowCount rows, then the end row.
extern const ProtocolNameRow ProtocolNameTable[ProtocolNameRowCount + 1];

// Start-up constructor: adds the string package; EFI_DEVICE_ERROR when it
// cannot be added.
[[nodiscard]] EFI_STATUS ProtocolNamesInit(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
// Removes the package and frees the handle-number table. Always EFI_SUCCESS.
[[nodiscard]] EFI_STATUS ProtocolNamesTeardown(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// The first row with that GUID, or the end row (also for NULL).
const ProtocolNameRow *ProtocolNameRowOf(const EFI_GUID *Guid);
// New pool copy of the display name in Language (or the best one for NULL);
// "UnknownDevice" for a GUID of no row; NULL when the string cannot be had.
CHAR16 *ProtocolNameOfGuid(const EFI_GUID *Guid, const CHAR8 *Language);
// NULL when Handle or Guid is NULL or the protocol has no dump.
CHAR16 *ProtocolDumpText(EFI_HANDLE Handle, const EFI_GUID *Guid, BOOLEAN Verbose);
// *Guid = the static GUID of the first row whose name in Language equals Name
// exactly; EFI_NOT_FOUND (and *Guid NULL) when none does.
[[nodiscard]] EFI_STATUS ProtocolGuidOfName(const CHAR16 *Name, const CHAR8 *Language, const EFI_GUID **Guid);
// The driver's name from component name 2, else component name; NULL when
// neither answers. The string belongs to the driver.
CHAR16 *DriverNameOfHandle(EFI_HANDLE DriverHandle, const CHAR8 *Language);

// The dumps of the table. Device path: the text of the handle's device path,
// only its last 30 characters unless Verbose.
CHAR16 *DumpDevicePathText(EFI_HANDLE Handle, BOOLEAN Verbose);
// "0x%08x" of the supported firmware version.
CHAR16 *DumpDriverSupportedVersion(EFI_HANDLE Handle, BOOLEAN Verbose);
// Verbose only: the address and attribute line and one line per text mode,
// the current one marked "*"; the colour markers are kept for the printer.
CHAR16 *DumpTextOutModes(EFI_HANDLE Handle, BOOLEAN Verbose);
