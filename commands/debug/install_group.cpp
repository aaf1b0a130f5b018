// The "Install" command group: its string package and bcfg.

#include "commands/debug/debug_groups.h"
#include "strings/install_strings.h"
#include "utility/hii.h"

// Registers the group's string package when its profile is enabled and removes it again, with this
// one handle as the state both steps share.
EFI_HII_HANDLE InstallStringPackage = NULL;

const CHAR16 *InstallHelpFileName() { return u"ShellCommands"; }

EFI_STATUS InstallCommandsRegister(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  // A disabled profile counts as success and leaves the handle untouched, so unregistering has
  // nothing to remove if none was registered.
  if ((ShellProfileMask & ProfileInstall) == 0) return EFI_SUCCESS;
  InstallStringPackage = HiiPackageListRegister(&InstallPackageGuid, ImageHandle, InstallStringPackageData, NULL);
  if (InstallStringPackage == NULL) return EFI_DEVICE_ERROR;
  return EFI_SUCCESS;
}

EFI_STATUS InstallCommandsUnregister(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  if (InstallStringPackage != NULL) {
    (void)HiiPackageListUnregister(InstallStringPackage);
    InstallStringPackage = NULL;
  }
  return EFI_SUCCESS;
}
