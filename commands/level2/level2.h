#pragma once
// The level-2 group (files, mappings, variables and time): its handlers, the
// frame they share and the helpers several of them use.

#include "commands/command_frame.h"
#include "commands/standard_groups.h"
#include "uefi/uefi.h"
#include "uefi/hii.h"
#include "uefi/shell.h"
#include "support/param.h"
#include "support/print.h"
#include "support/shell_status.h"
#include "utility/library.h"

// --- Handlers ------------------------------------------------------------------

UINT32 CommandAttrib(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
UINT32 CommandCd(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
UINT32 CommandCp(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
UINT32 CommandLoad(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
UINT32 CommandMap(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
UINT32 CommandMkdir(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
UINT32 CommandMv(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
UINT32 CommandParse(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
UINT32 CommandReset(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
UINT32 CommandSet(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
UINT32 CommandLs(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
UINT32 CommandRm(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
UINT32 CommandVol(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
UINT32 CommandDate(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
UINT32 CommandTime(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
UINT32 CommandTimezone(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

// --- Shared frame --------------------------------------------------------------

// A group message at the cursor, in the default language.
template <typename... Args>
inline VOID Level2Message(EFI_STRING_ID Id, Args... Arguments) {
  (void)StdOutPrintHiiAt(-1, -1, NULL, Id, Level2StringPackage, Arguments...);
}

// A group message at column 0 of the cursor's row.
template <typename... Args>
inline VOID Level2MessageAtLineStart(EFI_STRING_ID Id, Args... Arguments) {
  (void)StdOutPrintHiiAt(0, LibSystemTable->ConOut->Mode->CursorRow, NULL, Id, Level2StringPackage, Arguments...);
}

// Binds (and with EnsureProtocols locates the registry's protocols), then
// parses the running command's arguments against Table with automatic page
// break. FALSE ends the handler with *Result: a refused option was reported
// (SHELL_INVALID_PARAMETER), memory ran out (SHELL_OUT_OF_RESOURCES), or the
// parser could not run at all (SHELL_SUCCESS); only the first prints.
BOOLEAN Level2Start(const ParamTableRow *Table, BOOLEAN EnsureProtocols, BOOLEAN AllowNumbers, CommandParams *Params,
                    UINT32 *Result);

// --- Helpers shared by several commands ----------------------------------------

// Path made absolute against the current directory, cleaned, trailing "*"
// removed. A new pool string (the caller frees it), or NULL without memory.
CHAR16 *PathMakeAbsolute(const CHAR16 *Path);
// Every directory above Path's last element opens (the mapping itself is never opened).
EFI_STATUS PathParentsVerify(const CHAR16 *Path);
// The first character of A that differs from B within Count characters,
// both upper-cased (a-z only); NULL when they agree. Count must fit both.
CHAR16 *WStrFirstMismatchNoCase(const CHAR16 *A, const CHAR16 *B, UINTN Count);
// Text is digits in groups joined by Separator, with MinSeparators to
// MaxSeparators separators (and a leading "-" when AllowMinus).
BOOLEAN DigitGroupsCheck(const CHAR16 *Text, CHAR16 Separator, UINTN MinSeparators, UINTN MaxSeparators,
                         BOOLEAN AllowMinus);
// Reads the decimal group at Text up to Separator (or the end) into *Value,
// which stops growing at 0xFFFFFFFF. *Present is FALSE for an empty group.
// Returns where the next group starts (at the terminator after the last).
const CHAR16 *DigitGroupRead(const CHAR16 *Text, CHAR16 Separator, UINT32 *Value, BOOLEAN *Present);

// The volume record of the file system File lies on, in a new zeroed pool
// buffer of *Capacity bytes; NULL with *Status on failure. The buffer is never
// shorter than our record and ends in a zero character, and the label is
// empty when the firmware's record stops before it: some (U-Boot IA32) lay
// the record out shorter than ours.
EFI_FILE_SYSTEM_INFO *VolumeInfoRead(EFI_FILE_PROTOCOL *File, UINTN *Capacity, EFI_STATUS *Status);

// --- date, time, timezone ------------------------------------------------------

// GetTime; a failure is reported with the UEFI-function warning.
EFI_STATUS Level2ClockRead(EFI_TIME *Time);
// The sign text, offset hours and offset minutes a zone is shown with.
VOID TimeZoneParts(INT16 TimeZone, const CHAR16 **Sign, INT32 *Hours, INT32 *Minutes);

struct TimeZoneRow {
  INT16 Minutes;
  EFI_STRING_ID Text;
};
// Keep the zone or the daylight state.
inline constexpr INT16 TimeZoneKeep = 1441;
inline constexpr UINT8 DaylightKeep = 0xFF;

UINT32 DateSetFromText(const CHAR16 *Text);
UINT32 TimeSetFromText(const CHAR16 *Text, INT16 TimeZone, UINT8 Daylight);
UINT32 TimeZoneSetFromText(const CHAR16 *Text);
// The row of a zone, or NULL.
const TimeZoneRow *TimeZoneRowOf(INT16 Minutes);
// The 35 rows, in table order.
const TimeZoneRow *TimeZoneRows(UINTN *Count);

// --- load ----------------------------------------------------------------------

EFI_STATUS LoadOneImage(const CHAR16 *FileName, BOOLEAN Connect);
EFI_STATUS ControllersConnectAll();

// --- ls ------------------------------------------------------------------------

UINT32 LsDirectoryList(BOOLEAN Recursive, UINT64 Attributes, BOOLEAN Sfo, const CHAR16 *Pattern, BOOLEAN First,
                       UINTN LetterCount);
// Whether an entry with Attribute is listed under the "-a" mask.
BOOLEAN LsEntryShown(UINT64 Attribute, UINT64 Mask, UINTN LetterCount);

// --- map -----------------------------------------------------------------------

UINT32 MapListDevices(BOOLEAN Verbose, BOOLEAN Consist, BOOLEAN Normal, const CHAR16 *Type, BOOLEAN Sfo,
                      const CHAR16 *Sname, BOOLEAN Header);
UINT32 MapListByTypes(BOOLEAN Verbose, BOOLEAN Consist, BOOLEAN Normal, const CHAR16 *Types, BOOLEAN Sfo,
                      const CHAR16 *Sname);
EFI_STATUS MapShowDevice(BOOLEAN Verbose, BOOLEAN Consist, BOOLEAN Normal, const CHAR16 *TypePattern, BOOLEAN Sfo,
                         const CHAR16 *Sname, EFI_HANDLE Handle);
BOOLEAN MapNamesPassFilter(const CHAR16 *Names, const CHAR16 *Sname, const CHAR16 *TypePattern, BOOLEAN Normal,
                           BOOLEAN Consist);
BOOLEAN NameListMatch(const CHAR16 *List, const CHAR16 *Pattern, CHAR16 **Match, BOOLEAN WildCard, BOOLEAN Trim,
                      CHAR16 Separator);
EFI_STATUS MapDelete(const CHAR16 *Sname);
EFI_STATUS MapDeleteOnHandle(const CHAR16 *Sname, EFI_HANDLE Handle);
UINT32 MapCreateFromHandle(EFI_HANDLE Handle, const CHAR16 *Name);
UINT32 MapCreateFromMapping(const CHAR16 *Target, const CHAR16 *Name);
CHAR16 *MediaTypeNameOf(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
BOOLEAN MediaIsRemovable(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
BOOLEAN MapNameIsAlnum(const CHAR16 *Text, UINTN Count);

// --- parse ---------------------------------------------------------------------

// Instance all ones: every instance.
UINT32 SfoColumnPrint(const CHAR16 *FileName, const CHAR16 *RecordName, UINTN Column, UINTN Instance,
                      UINTN RunInstance);
