// The "Driver1" command group: its record (the string package; no commands yet).

#include "support/command_group.h"
#include "strings/driver1_strings.h"

namespace {

EFI_HII_HANDLE Driver1StringPackage = NULL;

}  // namespace

extern constexpr CommandGroup Driver1Group = {
    .Name = u"Driver1",
    .ProfileBit = 0x01,
    .PackageGuid = {0x0af0b742, 0x63ec, 0x45bd, {0x8d, 0xb6, 0x71, 0xad, 0x7f, 0x2f, 0xe8, 0xe8}},
    .PackageData = Driver1StringPackageData,
    .Package = &Driver1StringPackage,
    .HelpFile = []() -> const CHAR16 * { return u"Driver1Commands"; },
};
