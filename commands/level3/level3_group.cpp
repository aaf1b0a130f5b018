// The level-3 command group (general commands): its record.

#include "commands/level3/level3.h"
#include "strings/level3_strings.h"

// Ties the group's handlers, help strings and string package into the one constant record that the
// handlers pass to CommandMessage. The record holds this variable's address, not its value, so a
// handle stored here later is seen through it.
EFI_HII_HANDLE Level3StringPackage = NULL;

namespace {

// The record's count is taken from this table, so a new row needs no other change here.
constexpr CommandGroupRow Level3Commands[] = {
    {u"type", CommandType, TRUE, STR_HELP_TYPE},       {u"touch", CommandTouch, TRUE, STR_HELP_TOUCH},
    {u"ver", CommandVer, TRUE, STR_HELP_VER},          {u"alias", CommandAlias, TRUE, STR_HELP_ALIAS},
    {u"cls", CommandCls, TRUE, STR_HELP_CLS},          {u"echo", CommandEcho, FALSE, STR_HELP_ECHO},
    {u"pause", CommandPause, TRUE, STR_HELP_PAUSE},    {u"getmtc", CommandGetMtc, TRUE, STR_HELP_GETMTC},
    {u"help", CommandHelp, TRUE, STR_HELP_HELP},
};

}  // namespace

extern constexpr CommandGroup Level3Group = {
    .Name = u"level3",
    .MinLevel = 3,
    .PackageGuid = {0x4344558d, 0x4ef9, 0x4725, {0xb1, 0xe4, 0x33, 0x76, 0xe8, 0xd6, 0x97, 0x4f}},
    .PackageData = Level3StringPackageData,
    .Package = &Level3StringPackage,
    .HelpFile = []() -> const CHAR16 * { return u"ShellCommands"; },
    .Commands = Level3Commands,
    .CommandCount = RowCount(Level3Commands),
    .IncorrectId = STR_L3_ARG_INCORRECT,
};

// Prints the EFI status but returns the shell's code, so a handler can return the call directly.
[[nodiscard]] UINT32 Level3NoMemory() {
  CommandMessage(Level3Group, STR_L3_ERROR_STATUS, static_cast<EFI_STATUS>(EFI_OUT_OF_RESOURCES));
  return SHELL_OUT_OF_RESOURCES;
}
