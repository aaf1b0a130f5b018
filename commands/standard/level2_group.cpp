// The level-2 command group: its string package, built-in aliases and commands.

#include "commands/standard/standard_groups.h"
#include "strings/level2_strings.h"
#include "support/registry.h"
#include "utility/hii.h"

EFI_HII_HANDLE Level2StringPackage = NULL;

namespace {

struct BuiltInAliasPair {
  const CHAR16 *Command;
  const CHAR16 *Alias;
};

constexpr BuiltInAliasPair Level2Aliases[] = {
    {u"rm", u"del"},     {u"ls", u"dir"},     {u"cp", u"copy"}, {u"mkdir", u"md"},
    {u"cd ..", u"cd.."}, {u"cd \\", u"cd\\"}, {u"mv", u"ren"},
};

}  // namespace

const CHAR16 *Level2HelpFileName() { return u"ShellCommands"; }

EFI_STATUS Level2CommandsRegister(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  if (ShellSupportLevel < 2) return EFI_SUCCESS;
  Level2StringPackage = HiiPackageListRegister(&Level2PackageGuid, ImageHandle, Level2StringPackageData, NULL);
  if (Level2StringPackage == NULL) return EFI_DEVICE_ERROR;
  for (const BuiltInAliasPair &pair : Level2Aliases) (void)AliasAdd(pair.Command, pair.Alias);
  return EFI_SUCCESS;
}

EFI_STATUS Level2CommandsUnregister(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  if (Level2StringPackage != NULL) {
    (void)HiiPackageListUnregister(Level2StringPackage);
    Level2StringPackage = NULL;
  }
  return EFI_SUCCESS;
}
