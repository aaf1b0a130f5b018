// The "Debug1" command group: its record (the string package, the commands
// built so far and the "mem" alias).

#include "commands/debug1/debug1.h"
#include "commands/debug1/loadpcirom.h"
#include "commands/debug1/pci.h"
#include "commands/debug1/smbios/smbios.h"
#include "strings/debug1_strings.h"
#include "support/bcfg.h"

EFI_HII_HANDLE Debug1StringPackage = NULL;

namespace {

constexpr BcfgMessages Debug1BcfgMessages = {
    .Incorrect = STR_GEN_PARAM_INV,
    .IncorrectValue = STR_GEN_PROBLEM_VAL,
    .DriverOrBoot = STR_GEN_PARAM_DRIVER_BOOT,
    .TooFew = STR_GEN_TOO_FEW,
    .FileNotOpen = STR_GEN_FILE_OPEN,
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

[[nodiscard]] UINT32 CommandDebug1Bcfg(EFI_HANDLE, EFI_SYSTEM_TABLE *);

// The Install group's profile bit: with it in the build, bcfg is that group's.
constexpr UINT32 InstallProfileBit = 0x04;

// NOTE: a command is a row here once it is built; every row may change
// "Lasterror". bcfg joins only when the install profile is off.
constexpr CommandGroupRow Debug1Commands[] = {
    {u"setsize", CommandSetSize, TRUE, STR_HELP_SETSIZE},
    {u"comp", CommandComp, TRUE, STR_HELP_COMP},
    {u"mode", CommandMode, TRUE, STR_HELP_MODE},
    {u"memmap", CommandMemMap, TRUE, STR_HELP_MEMMAP},
    {u"dmem", CommandDmem, TRUE, STR_HELP_DMEM},
    {u"edit", CommandEdit, TRUE, STR_HELP_EDIT},
    {u"hexedit", CommandHexEdit, TRUE, STR_HELP_HEXEDIT},
    {u"loadpcirom", CommandLoadPciRom, TRUE, STR_HELP_LOADPCIROM},
    {u"eficompress", CommandEfiCompress, TRUE, STR_HELP_EFICOMPRESS},
    {u"efidecompress", CommandEfiDecompress, TRUE, STR_HELP_EFIDECOMPRESS},
    {u"mm", CommandMm, TRUE, STR_HELP_MM},
    {u"setvar", CommandSetVar, TRUE, STR_HELP_SETVAR},
    {u"sermode", CommandSerMode, TRUE, STR_HELP_SERMODE},
    {u"pci", CommandPci, TRUE, STR_HELP_PCI},
    {u"bcfg", CommandDebug1Bcfg, TRUE, STR_HELP_BCFG, 0, InstallProfileBit},
    {u"dmpstore", CommandDmpStore, TRUE, STR_HELP_DMPSTORE},
    {u"dblk", CommandDblk, TRUE, STR_HELP_DBLK},
    {u"smbiosview", CommandSmbiosView, TRUE, STR_HELP_SMBIOSVIEW},
};
constexpr CommandGroupAlias Debug1Aliases[] = {{u"dmem", u"mem"}};

}  // namespace

extern constexpr CommandGroup Debug1Group = {
    .Name = u"Debug1",
    .ProfileBit = 0x02,
    .PackageGuid = {0x25f200aa, 0xd3cb, 0x470a, {0xbf, 0x51, 0xe7, 0xd1, 0x62, 0xd2, 0x2e, 0x6f}},
    .PackageData = Debug1StringPackageData,
    .Package = &Debug1StringPackage,
    .HelpFile = []() -> const CHAR16 * { return u"Debug1Commands"; },
    .Commands = Debug1Commands,
    .CommandCount = RowCount(Debug1Commands),
    .Aliases = Debug1Aliases,
    .AliasCount = RowCount(Debug1Aliases),
    .IncorrectId = STR_GEN_PARAM_INV,
};

namespace {

UINT32 CommandDebug1Bcfg(EFI_HANDLE, EFI_SYSTEM_TABLE *) { return BcfgRun(Debug1Group, Debug1BcfgMessages); }

}  // namespace
