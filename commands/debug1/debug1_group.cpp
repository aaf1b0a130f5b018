// The "Debug1" command group: its string package, commands and the "mem" alias.

#include "commands/debug1/debug_groups.h"
#include "commands/command_frame.h"
#include "strings/debug1_strings.h"
#include "support/registry.h"

EFI_HII_HANDLE Debug1StringPackage = NULL;

const CHAR16 *Debug1HelpFileName() { return u"Debug1Commands"; }

EFI_STATUS Debug1CommandsRegister(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  if ((ShellProfileMask & ProfileDebug1) == 0) return EFI_SUCCESS;
  EFI_STATUS status =
      CommandGroupPackageAdd(&Debug1PackageGuid, ImageHandle, Debug1StringPackageData, &Debug1StringPackage);
  if (EFI_ERROR(status)) return status;
  (void)AliasAdd(u"dmem", u"mem");
  return EFI_SUCCESS;
}

EFI_STATUS Debug1CommandsUnregister(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return CommandGroupPackageRemove(&Debug1StringPackage);
}
