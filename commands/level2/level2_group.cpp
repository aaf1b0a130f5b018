// The level-2 command group: its record (commands, the clock commands with
// their own minimum level, built-in aliases) and the clock read its time
// commands share.

#include "commands/level2/level2.h"
#include "strings/level2_strings.h"

// Describes the level-2 commands to the shell and holds helpers their handlers share. Level2Group
// gathers the command table, the aliases and the string package, and handlers pass it to
// CommandStart and CommandMessage. The clock helpers wrap the runtime services, so that a failure
// is told in one place and the caller only has to act on a status.
EFI_HII_HANDLE Level2StringPackage = NULL;

namespace {

// The clock commands keep their own names up to level 3 (at that level as
// their minimum); above it they become prefixed ones from level 2 on.
constexpr BOOLEAN Level2ClockNamesOwn = ShellSupportLevel <= 3;
// At ShellSupportLevel 3 the names are plain and the minimum is 3; at 4 they are l2date, l2time
// and l2timezone and the minimum is 2.
constexpr UINT32 Level2ClockMinLevel = Level2ClockNamesOwn ? ShellSupportLevel : 2;

constexpr CommandGroupRow Level2Commands[] = {
    {u"attrib", CommandAttrib, TRUE, STR_HELP_ATTRIB}, {u"cd", CommandCd, TRUE, STR_HELP_CD},
    {u"cp", CommandCp, TRUE, STR_HELP_CP},             {u"load", CommandLoad, TRUE, STR_HELP_LOAD},
    {u"map", CommandMap, TRUE, STR_HELP_MAP},          {u"mkdir", CommandMkdir, TRUE, STR_HELP_MKDIR},
    {u"mv", CommandMv, TRUE, STR_HELP_MV},             {u"parse", CommandParse, TRUE, STR_HELP_PARSE},
    {u"reset", CommandReset, TRUE, STR_HELP_RESET},    {u"set", CommandSet, TRUE, STR_HELP_SET},
    {u"ls", CommandLs, TRUE, STR_HELP_LS},             {u"rm", CommandRm, TRUE, STR_HELP_RM},
    {u"vol", CommandVol, TRUE, STR_HELP_VOL},
    {Level2ClockNamesOwn ? u"date" : u"l2date", CommandDate, TRUE, STR_HELP_DATE, Level2ClockMinLevel},
    {Level2ClockNamesOwn ? u"time" : u"l2time", CommandTime, TRUE, STR_HELP_TIME, Level2ClockMinLevel},
    {Level2ClockNamesOwn ? u"timezone" : u"l2timezone", CommandTimezone, TRUE, STR_HELP_TIMEZONE,
     Level2ClockMinLevel},
};

// The command text comes first, then its alias: del stands for rm.
constexpr CommandGroupAlias Level2Aliases[] = {
    {u"rm", u"del"},     {u"ls", u"dir"},     {u"cp", u"copy"}, {u"mkdir", u"md"},
    {u"cd ..", u"cd.."}, {u"cd \\", u"cd\\"}, {u"mv", u"ren"},
};

}  // namespace

// Package takes the address of Level2StringPackage, not its value, which is still NULL when this
// constant is formed.
extern constexpr CommandGroup Level2Group = {
    .Name = u"level2",
    .MinLevel = 2,
    .PackageGuid = {0xf95a7ccc, 0x4c55, 0x4426, {0xa7, 0xb4, 0xdc, 0x89, 0x61, 0x95, 0x0b, 0xae}},
    .PackageData = Level2StringPackageData,
    .Package = &Level2StringPackage,
    .HelpFile = []() -> const CHAR16 * { return u"ShellCommands"; },
    .Commands = Level2Commands,
    .CommandCount = RowCount(Level2Commands),
    .Aliases = Level2Aliases,
    .AliasCount = RowCount(Level2Aliases),
    .IncorrectId = STR_L2_ARG_INCORRECT,
};

[[nodiscard]] EFI_STATUS Level2ClockRead(EFI_TIME *Time) {
  EFI_STATUS status = LibRuntimeServices->GetTime(Time, NULL);
  if (EFI_ERROR(status)) CommandMessage(Level2Group, STR_L2_UEFI_WARNING, u"gRT->GetTime", status);
  return status;
}

[[nodiscard]] UINT32 Level2ClockWrite(const EFI_TIME *Time) {
  EFI_STATUS status = LibRuntimeServices->SetTime(Time);
  if (!EFI_ERROR(status)) return SHELL_SUCCESS;
  CommandMessage(Level2Group, STR_L2_UEFI_WARNING, u"gRT->SetTime", status);
  // EFI_UNSUPPORTED is 0x8000000000000003 on a 64-bit platform: the cast leaves 3, and the mask
  // drops the error bit where a status has 32 bits.
  return (UINT32)status & 0x7FFFFFFFu;
}

[[nodiscard]] UINT32 Level2ArgIncorrect(const CHAR16 *Text) {
  CommandMessage(Level2Group, STR_L2_ARG_INCORRECT, Text);
  return SHELL_INVALID_PARAMETER;
}
