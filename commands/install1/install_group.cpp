// The "Install" command group: its string package and bcfg.

#include "commands/debug1/debug_groups.h"
#include "commands/command_frame.h"
#include "strings/install_strings.h"

EFI_HII_HANDLE InstallStringPackage = NULL;

const CHAR16 *InstallHelpFileName() { return u"ShellCommands"; }

EFI_STATUS InstallCommandsRegister(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  if ((ShellProfileMask & ProfileInstall) == 0) return EFI_SUCCESS;
  return CommandGroupPackageAdd(&InstallPackageGuid, ImageHandle, InstallStringPackageData, &InstallStringPackage);
}

EFI_STATUS InstallCommandsUnregister(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return CommandGroupPackageRemove(&InstallStringPackage);
}
