// The "Driver1" command group: its string package and commands.

#include "commands/driver/driver_groups.h"
#include "strings/driver1_strings.h"
#include "utility/hii.h"

// Stays NULL while no package is registered; the unregister function relies on that.
EFI_HII_HANDLE Driver1StringPackage = NULL;

const CHAR16 *Driver1HelpFileName() { return u"Driver1Commands"; }

EFI_STATUS Driver1CommandsRegister(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  // A profile without this group is not an error: nothing is registered and the handle stays NULL.
  if ((ShellProfileMask & ProfileDriver1) == 0) return EFI_SUCCESS;
  Driver1StringPackage = HiiPackageListRegister(&Driver1PackageGuid, ImageHandle, Driver1StringPackageData, NULL);
  if (Driver1StringPackage == NULL) return EFI_DEVICE_ERROR;
  return EFI_SUCCESS;
}

EFI_STATUS Driver1CommandsUnregister(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  if (Driver1StringPackage != NULL) {
    (void)HiiPackageListUnregister(Driver1StringPackage);
    // Cleared so that a second call does not unregister the same package again.
    Driver1StringPackage = NULL;
  }
  return EFI_SUCCESS;
}
