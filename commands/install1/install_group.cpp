// The "Install" command group: its record (the string package and bcfg).

#include "support/bcfg.h"
#include "support/command_group.h"
#include "strings/install_strings.h"

namespace {

// Defines the command group that offers bcfg. The InstallGroup record ties together the command
// table, the string data and the address of this package handle, and CommandBcfg passes that
// record with the group's message ids to BcfgRun, which does the work.
EFI_HII_HANDLE InstallStringPackage = NULL;

// BcfgRun gets its message ids from here, so its texts come from this group's strings.
constexpr BcfgMessages InstallBcfgMessages = {
    .Incorrect = STR_BCFG_ARG_INCORRECT,
    .IncorrectValue = STR_BCFG_ARG_VALUE,
    .DriverOrBoot = STR_BCFG_DRIVER_OR_BOOT,
    .TooFew = STR_BCFG_TOO_FEW,
    .FileNotOpen = STR_BCFG_FILE_NOT_OPEN,
    .WriteFailed = STR_BCFG_WRITE_FAILED,
    .ReadFailed = STR_BCFG_READ_FAILED,
    .NoDevicePath = STR_BCFG_NO_DEVICE_PATH,
    .MultipleFiles = STR_BCFG_MULTIPLE_FILES,
    .FileOpenFailed = STR_BCFG_FILE_OPEN_FAILED,
    .NoDevicePathOfFile = STR_BCFG_NO_FILE_DEVICE_PATH,
    .NoUnusedTarget = STR_BCFG_NO_UNUSED_TARGET,
    .Target = STR_BCFG_TARGET,
    .SetFailed = STR_BCFG_SET_FAILED,
    .NumbersUnder = STR_BCFG_NUMBERS_UNDER,
    .NoOptions = STR_BCFG_NO_OPTIONS,
    .Option = STR_BCFG_OPTION,
    .Malformed = STR_BCFG_MALFORMED,
};

// Declared early because the table needs its address, while its body needs InstallGroup, which is
// defined after the table.
[[nodiscard]] UINT32 CommandBcfg(EFI_HANDLE, EFI_SYSTEM_TABLE *);

// The install registration leaves Lasterror alone.
constexpr CommandGroupRow InstallCommands[] = {
    {u"bcfg", CommandBcfg, FALSE, STR_HELP_BCFG},
};

}  // namespace

// A constexpr object has internal linkage by default; extern lets the group list refer to it.
extern constexpr CommandGroup InstallGroup = {
    .Name = u"Install",
    .ProfileBit = 0x04,
    .PackageGuid = {0x7d574d54, 0xd364, 0x4d4a, {0x95, 0xe3, 0x49, 0x45, 0xdb, 0x7a, 0xd3, 0xee}},
    .PackageData = InstallStringPackageData,
    .Package = &InstallStringPackage,
    .HelpFile = []() -> const CHAR16 * { return u"ShellCommands"; },
    .Commands = InstallCommands,
    .CommandCount = RowCount(InstallCommands),
    .IncorrectId = STR_BCFG_ARG_INCORRECT,
};

namespace {

UINT32 CommandBcfg(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return BcfgRun(InstallGroup, InstallBcfgMessages); }

}  // namespace
