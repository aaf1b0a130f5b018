// The "network1" command group: its string package and commands.

#include "commands/network1/network_groups.h"
#include "commands/command_frame.h"
#include "strings/network1_strings.h"

EFI_HII_HANDLE Network1StringPackage = NULL;

const CHAR16 *Network1HelpFileName() { return u"ShellCommands"; }

EFI_STATUS Network1CommandsRegister(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  Network1StringPackage = NULL;
  if ((ShellProfileMask & ProfileNetwork1) == 0) return EFI_SUCCESS;
  return CommandGroupPackageAdd(&Network1PackageGuid, ImageHandle, Network1StringPackageData, &Network1StringPackage);
}

EFI_STATUS Network1CommandsUnregister(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return CommandGroupPackageRemove(&Network1StringPackage);
}
