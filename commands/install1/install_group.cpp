// The "Install" command group: its record (the string package; bcfg to come).

#include "support/command_group.h"
#include "strings/install_strings.h"

namespace {

EFI_HII_HANDLE InstallStringPackage = NULL;

}  // namespace

extern constexpr CommandGroup InstallGroup = {
    .Name = u"Install",
    .ProfileBit = 0x04,
    .PackageGuid = {0x7d574d54, 0xd364, 0x4d4a, {0x95, 0xe3, 0x49, 0x45, 0xdb, 0x7a, 0xd3, 0xee}},
    .PackageData = InstallStringPackageData,
    .Package = &InstallStringPackage,
    .HelpFile = []() -> const CHAR16 * { return u"ShellCommands"; },
};
