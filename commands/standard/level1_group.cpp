// The level-1 command group (script flow control): its string package and commands.

#include "commands/standard/standard_groups.h"
#include "strings/level1_strings.h"
#include "support/registry.h"
#include "utility/hii.h"

EFI_HII_HANDLE Level1StringPackage = NULL;

const CHAR16 *Level1HelpFileName() { return u"ShellCommands"; }

EFI_STATUS Level1CommandsRegister(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  if (ShellSupportLevel == 0) return EFI_SUCCESS;
  Level1StringPackage = HiiPackageListRegister(&Level1PackageGuid, ImageHandle, Level1StringPackageData, NULL);
  if (Level1StringPackage == NULL) return EFI_DEVICE_ERROR;
  return EFI_SUCCESS;
}

EFI_STATUS Level1CommandsUnregister(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  if (Level1StringPackage != NULL) {
    (void)HiiPackageListUnregister(Level1StringPackage);
    Level1StringPackage = NULL;
  }
  return EFI_SUCCESS;
}
