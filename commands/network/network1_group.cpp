// The "network1" command group: its string package and commands.

#include "commands/network/network_groups.h"
#include "strings/network1_strings.h"
#include "utility/hii.h"

// Keeps the handle of the group's string package from registration to unregistration; NULL means
// that nothing is registered.
EFI_HII_HANDLE Network1StringPackage = NULL;

const CHAR16 *Network1HelpFileName() { return u"ShellCommands"; }

EFI_STATUS Network1CommandsRegister(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  // Cleared first so that a disabled profile, which still returns success, leaves nothing for
  // Network1CommandsUnregister to remove.
  Network1StringPackage = NULL;
  if ((ShellProfileMask & ProfileNetwork1) == 0) return EFI_SUCCESS;
  Network1StringPackage = HiiPackageListRegister(&Network1PackageGuid, ImageHandle, Network1StringPackageData, NULL);
  if (Network1StringPackage == NULL) return EFI_DEVICE_ERROR;
  return EFI_SUCCESS;
}

EFI_STATUS Network1CommandsUnregister(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  if (Network1StringPackage != NULL) {
    (void)HiiPackageListUnregister(Network1StringPackage);
    // Makes a second call do nothing.
    Network1StringPackage = NULL;
  }
  return EFI_SUCCESS;
}
