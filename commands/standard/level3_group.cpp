// The level-3 command group (general commands): its string package and commands.

#include "commands/standard/standard_groups.h"
#include "strings/level3_strings.h"
#include "support/registry.h"
#include "utility/hii.h"

EFI_HII_HANDLE Level3StringPackage = NULL;

const CHAR16 *Level3HelpFileName() { return u"ShellCommands"; }

EFI_STATUS Level3CommandsRegister(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  if (ShellSupportLevel <= 2) return EFI_SUCCESS;
  Level3StringPackage = HiiPackageListRegister(&Level3PackageGuid, ImageHandle, Level3StringPackageData, NULL);
  if (Level3StringPackage == NULL) return EFI_DEVICE_ERROR;
  return EFI_SUCCESS;
}

EFI_STATUS Level3CommandsUnregister(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  if (Level3StringPackage != NULL) {
    (void)HiiPackageListUnregister(Level3StringPackage);
    Level3StringPackage = NULL;
  }
  return EFI_SUCCESS;
}
