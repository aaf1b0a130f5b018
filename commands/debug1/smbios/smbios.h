#pragma once
// The SMBIOS viewer's insides: the table access (one run of smbiosview opens
// and closes it), the structure decoders and the field displays they hand
// every coded field to.

#include "uefi/uefi.h"
#include "uefi/smbios.h"
#include "commands/debug1/debug1.h"
#include "support/print.h"

[[nodiscard]] UINT32 CommandSmbiosView(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// Show levels of every decoder and display.
inline constexpr UINT8 SHOW_NONE = 0;
inline constexpr UINT8 SHOW_OUTLINE = 1;
inline constexpr UINT8 SHOW_NORMAL = 2;
inline constexpr UINT8 SHOW_DETAIL = 3;
inline constexpr UINT8 SHOW_ALL = 4;

// Results of the structure copy and of the length check.
inline constexpr UINT32 SmbiosLookupFound = 0;
inline constexpr UINT32 SmbiosLookupNoHandle = 0x83;
inline constexpr UINT32 SmbiosLookupBadLength = 0x84;

// The copy buffer of every walk.
inline constexpr UINTN SmbiosCopyBufferSize = 1024;
// The decoders' string buffer (at most 63 characters and a NUL).
inline constexpr UINTN SmbiosStringBufferSize = 64;

// A structure as the decoders read it: its first byte and how many bytes of
// it may be read (a copy may hold less than the whole structure). Nothing is
// ever read at or past Raw + Size.
struct SmbiosRecordCursor {
  const UINT8 *Raw;
  UINTN Size;

  UINT8 Type() const { return Raw[0]; }
  UINT8 Length() const { return Raw[1]; }
  UINT16 Handle() const { return (UINT16)(Raw[2] | Raw[3] << 8); }
  // The bytes of the formatted area that lie in the copy.
  UINTN Formatted() const { return Length() < Size ? Length() : Size; }
  // Whether Width bytes at Offset lie in the formatted area.
  BOOLEAN Holds(UINTN Offset, UINTN Width) const { return Offset + Width <= Formatted(); }
  UINT8 U8(UINTN Offset) const { return Raw[Offset]; }
  UINT16 U16(UINTN Offset) const { return (UINT16)(Raw[Offset] | Raw[Offset + 1] << 8); }
  UINT32 U32(UINTN Offset) const { return (UINT32)U16(Offset) | (UINT32)U16(Offset + 2) << 16; }
  UINT64 U64(UINTN Offset) const { return (UINT64)U32(Offset) | (UINT64)U32(Offset + 4) << 32; }
};

// --- Table access (smbios_access.cpp) ------------------------------------------

// The table as this run sees it, from the 2.x entry point when the firmware
// has one, else from the 3.x one.
struct SmbiosTableState {
  BOOLEAN Opened;
  const SMBIOS_TABLE_ENTRY_POINT *EntryPoint;      // NULL with a 3.x table
  const SMBIOS_TABLE_3_0_ENTRY_POINT *EntryPoint3;  // NULL with a 2.x table
  const UINT8 *Start;                                // the structure table
  UINTN Length;                                      // its length in bytes
  UINT64 Address;                                    // its address as the entry point gives it
  UINTN Count;                                       // structures to walk
};
extern SmbiosTableState SmbiosTable;
extern UINT8 SmbiosVersionMajor, SmbiosVersionMinor;

// Finds the entry point (once per run). Cannot get: its message and
// EFI_NOT_FOUND.
[[nodiscard]] EFI_STATUS SmbiosTableOpen();
VOID SmbiosTableClose();
// Walks over a structure table of Length bytes at Start, as a 3.x entry point
// would give it (for tests and the fuzz target): the count is what the walk
// finds.
VOID SmbiosTableUse(const UINT8 *Start, UINTN Length, UINT64 Address);

// In: *Handle, 0xFFFF for the first structure's handle (nothing copied). Out:
// up to BufferSize bytes of the structure in Buffer, its total size in
// *Length, and in *Handle the handle of the structure that follows it, or
// 0xFFFF after the last; in *Offset (when given) where it starts in the table.
[[nodiscard]] UINT32 SmbiosStructureCopyByHandle(UINT16 *Handle, UINT8 *Buffer, UINTN BufferSize, UINT32 *Length,
                                                 UINT32 *Offset = NULL);
[[nodiscard]] UINT32 SmbiosStructureLengthCheck(const SmbiosRecordCursor &Structure);
// The total size of the structure at Raw within Avail bytes: 0 when no
// structure starts there (under 4 bytes, or a Length under 4 or past Avail);
// Avail when its strings do not end within it.
UINTN SmbiosStructureSize(const UINT8 *Raw, UINTN Avail);
// The string numbered StringNumber (from 1) and the bytes of it that lie in
// the structure (up to its NUL), or NULL.
const CHAR8 *FindStructureString(const SmbiosRecordCursor &Structure, UINT16 StringNumber, UINTN *Chars);
// Copies at most 63 characters of the string into Buffer (64 bytes the caller
// zeroed); no string leaves it untouched.
VOID CopyStructureString(const SmbiosRecordCursor &Structure, UINT16 StringNumber, CHAR8 *Buffer);

// --- Structure view (smbiosview.cpp) ---------------------------------------------

const CHAR16 *ShowLevelName(UINT8 Level);

// --- Decoders (smbios_decode.cpp, smbios_decode_types.cpp) -------------------------

VOID DecodeSmbiosEntryPoint(UINT8 ShowLevel);
[[nodiscard]] EFI_STATUS DecodeSmbiosStructure(const SmbiosRecordCursor *Structure, UINT8 ShowLevel);
// The version gate: the table's version is 2.Minor or later.
BOOLEAN SmbiosVersionAtLeast(UINT8 Major, UINT8 Minor);

// --- Field displays (smbios_values.cpp, smbios_fields.cpp, smbios_eventlog.cpp) ----

typedef VOID (*FieldDisplay)(UINT32 Value, UINT8 ShowLevel);

// Table-driven displays (smbios_values.cpp).
VOID FieldShowWakeupType(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowChassisType(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowChassisState(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowChassisSecurity(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowProcessorType(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowProcessorUpgrade(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowErrorDetectMethod(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowErrorCorrectCapability(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowInterleaveSupport(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowMemorySpeeds(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowModuleVoltages(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowModuleMemoryType(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowModuleErrorStatus(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowCacheSramType(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowCacheErrorCorrection(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowCacheSystemType(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowCacheAssociativity(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowPortConnectorType(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowPortType(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowSlotType(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowSlotBusWidth(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowSlotUsage(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowSlotLength(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowSlotCharacteristics1(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowSlotCharacteristics2(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowOnboardDeviceType(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowEventLogType(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowEventDataFormat(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowPostBitmapFirst(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowPostBitmapSecond(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowManagementType(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowArrayLocation(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowArrayUse(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowArrayErrorCorrection(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowDeviceFormFactor(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowDeviceType(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowDeviceTypeDetail(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowMemoryErrorType(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowMemoryErrorGranularity(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowMemoryErrorOperation(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowPointingDeviceType(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowPointingDeviceInterface(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowBatteryChemistry(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowVoltageProbeStatus(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowVoltageProbeLocation(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowCoolingDeviceStatus(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowCoolingDeviceType(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowTemperatureProbeStatus(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowTemperatureProbeLocation(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowCurrentProbeStatus(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowCurrentProbeLocation(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowManagementDeviceType(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowMemoryChannelType(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowBmcInterfaceType(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowStructureType(UINT32 Value, UINT8 ShowLevel);

// Hand-coded displays (smbios_fields.cpp).
VOID FieldShowBiosCharacteristics(UINT64 Characteristics, UINT8 ShowLevel);
VOID FieldShowBiosExtension1(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowBiosExtension2(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowProcessorFamily(UINT32 Family, UINT8 ShowLevel);
VOID FieldShowProcessorFamily2(UINT32 Family2, UINT8 ShowLevel);
VOID FieldShowProcessorVoltage(UINT32 Voltage, UINT8 ShowLevel);
VOID FieldShowProcessorStatus(UINT32 Status, UINT8 ShowLevel);
VOID FieldShowMaxModuleSize(UINT8 SizeCode, UINT8 SlotCount, UINT8 ShowLevel);
// Count handles at Handles (unaligned), all within the structure.
VOID FieldShowControllerHandles(const UINT8 *Handles, UINT8 Count, UINT8 ShowLevel);
VOID FieldShowBankConnections(UINT32 Value, UINT8 ShowLevel);
VOID FieldShowModuleSize(UINT32 Size, UINT8 ShowLevel);
VOID FieldShowSlotId(UINT16 SlotId, UINT8 SlotType, UINT8 ShowLevel);
VOID FieldShowSbdsDate(UINT32 Date, UINT8 ShowLevel);
VOID FieldShowResetCapabilities(UINT32 Capabilities, UINT8 ShowLevel);
VOID FieldShowHardwareSecurity(UINT32 Settings, UINT8 ShowLevel);
VOID FieldShowRemoteAccessConnections(UINT32 Connections, UINT8 ShowLevel);
VOID FieldShowBootStatus(UINT32 Status, UINT8 ShowLevel);
VOID FieldShowPowerSupplyCharacteristics(UINT32 Characteristics, UINT8 ShowLevel);

// System event log (smbios_eventlog.cpp).
VOID EventLogShowAccessMethod(UINT32 Method, UINT8 ShowLevel);
VOID EventLogShowStatus(UINT32 Status, UINT8 ShowLevel);
VOID EventLogShowHeaderFormat(UINT32 Format, UINT8 ShowLevel);
VOID EventLogShowElementLength(UINT32 Length, UINT8 ShowLevel);
// The header and the records of a memory-mapped log: only bytes within
// [Log, Log + AreaLength) are read; HeaderOffset and DataOffset count from Log.
VOID EventLogShow(const UINT8 *Log, UINTN AreaLength, UINTN HeaderOffset, UINT8 HeaderFormat, UINTN DataOffset);

// --- Printing -------------------------------------------------------------------

template <typename... Args>
inline VOID SmbiosMessage(EFI_STRING_ID Id, Args... Arguments) {
  Debug1Message(Id, Arguments...);
}
// A line of the viewer's own at the cursor, with the colour markers. As for
// the messages, a print the output refuses changes no result.
inline VOID SmbiosPrint(const CHAR16 *Format, ...) {
  VA_LIST args;
  VA_START(args, Format);
  (void)ColourPrintEngine(-1, -1, Format, args);
  VA_END(args);
}

// The frame of every display: the heading, then nothing at level 0, the raw
// value at levels 1 and 2; TRUE when the display goes on to decode.
BOOLEAN FieldFrame(EFI_STRING_ID Heading, UINT32 Value, UINT8 ShowLevel);
