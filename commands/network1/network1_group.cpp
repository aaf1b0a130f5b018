// The "network1" command group: its record (the string package, ping and ifconfig).

#include "commands/network1/network1.h"
#include "support/command_group.h"
#include "strings/network1_strings.h"

namespace {

EFI_HII_HANDLE Network1StringPackage = NULL;

// The help ids pair each command with its text; RowCount below takes the number of commands from
// this table, so a new row needs no other change here.
constexpr CommandGroupRow Network1Commands[] = {
    {u"ping", CommandPing, TRUE, STR_HELP_PING},
    {u"ifconfig", CommandIfConfig, TRUE, STR_HELP_IFCONFIG},
};

}  // namespace

// The extern is needed because a constexpr object would otherwise have internal linkage.
extern constexpr CommandGroup Network1Group = {
    .Name = u"network1",
    .ProfileBit = 0x08,
    .PackageGuid = {0xf3d301bb, 0xf4a5, 0x45a8, {0xb0, 0xb7, 0xfa, 0x99, 0x9c, 0x62, 0x37, 0xae}},
    .PackageData = Network1StringPackageData,
    .Package = &Network1StringPackage,
    .HelpFile = []() -> const CHAR16 * { return u"ShellCommands"; },
    .Commands = Network1Commands,
    .CommandCount = RowCount(Network1Commands),
    .IncorrectId = STR_NET_ARG_INCORRECT,
};
