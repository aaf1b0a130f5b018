// The "Driver1" command group: its string package and commands.

#include "commands/driver1/driver_groups.h"
#include "commands/command_frame.h"
#include "strings/driver1_strings.h"

EFI_HII_HANDLE Driver1StringPackage = NULL;

const CHAR16 *Driver1HelpFileName() { return u"Driver1Commands"; }

EFI_STATUS Driver1CommandsRegister(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  if ((ShellProfileMask & ProfileDriver1) == 0) return EFI_SUCCESS;
  return CommandGroupPackageAdd(&Driver1PackageGuid, ImageHandle, Driver1StringPackageData, &Driver1StringPackage);
}

EFI_STATUS Driver1CommandsUnregister(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return CommandGroupPackageRemove(&Driver1StringPackage);
}
