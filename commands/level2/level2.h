#pragma once
// The level-2 group (files, mappings, variables and time): its handlers and
// the helpers several of them use.

#include "uefi/uefi.h"
#include "uefi/hii.h"
#include "uefi/shell.h"
#include "support/command_group.h"
#include "support/param.h"
#include "support/print.h"
#include "support/shell_status.h"
#include "utility/library.h"

// --- Handlers ------------------------------------------------------------------

[[nodiscard]] UINT32 CommandAttrib(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandCd(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandCp(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandLoad(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandMap(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandMkdir(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandMv(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandParse(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandReset(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandSet(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandLs(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandRm(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandVol(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandDate(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandTime(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);
[[nodiscard]] UINT32 CommandTimezone(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *SystemTable);

extern EFI_HII_HANDLE Level2StringPackage;
extern const CommandGroup Level2Group;

// --- date, time, timezone ------------------------------------------------------

// GetTime; a failure is reported with the UEFI-function warning.
[[nodiscard]] EFI_STATUS Level2ClockRead(EFI_TIME *Time);
// SetTime; a refusal (U-Boot's EFI_UNSUPPORTED) is reported with the
// UEFI-function warning and gives the shell status of its EFI status.
[[nodiscard]] UINT32 Level2ClockWrite(const EFI_TIME *Time);
// The group's "is incorrect" message for Text; SHELL_INVALID_PARAMETER.
[[nodiscard]] UINT32 Level2ArgIncorrect(const CHAR16 *Text);
// The sign text, offset hours and offset minutes a zone is shown with.
VOID TimeZoneParts(INT16 TimeZone, const CHAR16 **Sign, INT32 *Hours, INT32 *Minutes);

struct TimeZoneRow {
  INT16 Minutes;
  EFI_STRING_ID Text;
};
// Keep the zone or the daylight state.
inline constexpr INT16 TimeZoneKeep = 1441;
inline constexpr UINT8 DaylightKeep = 0xFF;

// Set the clock from the command's text. Each tells its own failure: a wrong
// text with the "is incorrect" message (naming Shown for time), a failed
// GetTime or SetTime with the warning; the result is the command's status.
[[nodiscard]] UINT32 DateSetFromText(const CHAR16 *Text);
[[nodiscard]] UINT32 TimeSetFromText(const CHAR16 *Text, INT16 TimeZone, UINT8 Daylight, const CHAR16 *Shown);
[[nodiscard]] UINT32 TimeZoneSetFromText(const CHAR16 *Text);
// The row of a zone, or NULL.
const TimeZoneRow *TimeZoneRowOf(INT16 Minutes);
// The 35 rows, in table order.
const TimeZoneRow *TimeZoneRows(UINTN *Count);

// --- load ----------------------------------------------------------------------

[[nodiscard]] EFI_STATUS LoadOneImage(const CHAR16 *FileName, BOOLEAN Connect);
[[nodiscard]] EFI_STATUS ControllersConnectAll();

// --- ls ------------------------------------------------------------------------

[[nodiscard]] UINT32 LsDirectoryList(BOOLEAN Recursive, UINT64 Attributes, BOOLEAN Sfo, const CHAR16 *Pattern, BOOLEAN First,
                       UINTN LetterCount);
// Whether an entry with Attribute is listed under the "-a" mask.
BOOLEAN LsEntryShown(UINT64 Attribute, UINT64 Mask, UINTN LetterCount);

// --- map -----------------------------------------------------------------------

[[nodiscard]] UINT32 MapListDevices(BOOLEAN Verbose, BOOLEAN Consist, BOOLEAN Normal, const CHAR16 *Type, BOOLEAN Sfo,
                      const CHAR16 *Sname, BOOLEAN Header);
[[nodiscard]] UINT32 MapListByTypes(BOOLEAN Verbose, BOOLEAN Consist, BOOLEAN Normal, const CHAR16 *Types, BOOLEAN Sfo,
                      const CHAR16 *Sname);
[[nodiscard]] EFI_STATUS MapShowDevice(BOOLEAN Verbose, BOOLEAN Consist, BOOLEAN Normal, const CHAR16 *TypePattern, BOOLEAN Sfo,
                         const CHAR16 *Sname, EFI_HANDLE Handle);
BOOLEAN MapNamesPassFilter(const CHAR16 *Names, const CHAR16 *Sname, const CHAR16 *TypePattern, BOOLEAN Normal,
                           BOOLEAN Consist);
BOOLEAN NameListMatch(const CHAR16 *List, const CHAR16 *Pattern, CHAR16 **Match, BOOLEAN WildCard, BOOLEAN Trim,
                      CHAR16 Separator);
[[nodiscard]] EFI_STATUS MapDelete(const CHAR16 *Sname);
[[nodiscard]] EFI_STATUS MapDeleteOnHandle(const CHAR16 *Sname, EFI_HANDLE Handle);
[[nodiscard]] UINT32 MapCreateFromHandle(EFI_HANDLE Handle, const CHAR16 *Name);
[[nodiscard]] UINT32 MapCreateFromMapping(const CHAR16 *Target, const CHAR16 *Name);
CHAR16 *MediaTypeNameOf(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
BOOLEAN MediaIsRemovable(const EFI_DEVICE_PATH_PROTOCOL *DevicePath);
BOOLEAN MapNameIsAlnum(const CHAR16 *Text, UINTN Count);

// --- parse ---------------------------------------------------------------------

// Instance all ones: every instance.
[[nodiscard]] UINT32 SfoColumnPrint(const CHAR16 *FileName, const CHAR16 *RecordName, UINTN Column, UINTN Instance,
                      UINTN RunInstance);
