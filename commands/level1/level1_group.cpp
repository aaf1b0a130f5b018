// The level-1 command group (script flow control): its record.

#include "commands/level1/level1.h"
#include "strings/level1_strings.h"

// Ties the level-1 command words to their handlers and help strings in one constant record. The
// record holds the address of the package handle, not its value, so a handle stored later is seen
// through it.
EFI_HII_HANDLE Level1StringPackage = NULL;

namespace {

constexpr CommandGroupRow Level1Commands[] = {
    {u"stall", CommandStall, FALSE, STR_HELP_STALL},   {u"for", CommandFor, FALSE, STR_HELP_FOR},
    {u"goto", CommandGoto, FALSE, STR_HELP_GOTO},      {u"if", CommandIf, FALSE, STR_HELP_IF},
    {u"shift", CommandShift, FALSE, STR_HELP_SHIFT},   {u"exit", CommandExit, TRUE, STR_HELP_EXIT},
    {u"else", CommandElse, FALSE, STR_HELP_ELSE},      {u"endif", CommandEndif, FALSE, STR_HELP_ENDIF},
    {u"endfor", CommandEndfor, FALSE, STR_HELP_ENDFOR},
};

}  // namespace

// CommandCount is computed from the table, so a new row needs no second edit; constexpr has the
// record ready before any code runs.
extern constexpr CommandGroup Level1Group = {
    .Name = u"level1",
    .MinLevel = 1,
    .PackageGuid = {0xdec5daa4, 0x6781, 0x4820, {0x9c, 0x63, 0xa7, 0xb0, 0xe4, 0xf1, 0xdb, 0x31}},
    .PackageData = Level1StringPackageData,
    .Package = &Level1StringPackage,
    .HelpFile = []() -> const CHAR16 * { return u"ShellCommands"; },
    .Commands = Level1Commands,
    .CommandCount = RowCount(Level1Commands),
    .IncorrectId = STR_L1_ARG_INCORRECT,
};
