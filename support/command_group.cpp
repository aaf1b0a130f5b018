// Registration of a command group from its record, and the frame its
// handlers share.

#include "support/command_group.h"
#include "support/binding.h"
#include "support/shell_status.h"
#include "utility/hii.h"
#include "utility/pool.h"

namespace {

BOOLEAN GroupInBuild(const CommandGroup &Group) {
  if (Group.ProfileBit != 0) return (ShellProfileMask & Group.ProfileBit) != 0;
  return ShellSupportLevel >= Group.MinLevel;
}

// Adds the group's rows in order and stops at the first that runs out of
// memory; a name already registered or above the support level is skipped,
// and so is a row whose UnlessProfile the build has.
EFI_STATUS CommandsAdd(const CommandGroup &Group) {
  const CHAR16 *profile = Group.ProfileBit != 0 ? Group.Name : u"";
  for (UINTN index = 0; index < Group.CommandCount; ++index) {
    const CommandGroupRow &row = Group.Commands[index];
    if ((ShellProfileMask & row.UnlessProfile) != 0) continue;
    UINT32 minLevel = row.MinLevel != 0 ? row.MinLevel : Group.MinLevel;
    EFI_STRING_ID helpId = ShellSupportLevel > 2 ? row.HelpId : (EFI_STRING_ID)0;
    if (CommandAdd(row.Name, row.Handler, Group.HelpFile, minLevel, profile, row.CanAffectLastError, *Group.Package,
                   helpId) == EFI_OUT_OF_RESOURCES)
      return EFI_OUT_OF_RESOURCES;
  }
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS CommandGroupRegister(const CommandGroup &Group, EFI_HANDLE ImageHandle) {
  if (!GroupInBuild(Group)) return EFI_SUCCESS;
  *Group.Package = HiiPackageListRegister(&Group.PackageGuid, ImageHandle, Group.PackageData, NULL);
  if (*Group.Package == NULL) return EFI_DEVICE_ERROR;
  // Out of memory fails the group, and so the shell's start: a shell without
  // "set" runs a script loop that waits on it for ever (tests/oom/cases/flow.nsh).
  EFI_STATUS status = CommandsAdd(Group);
  for (UINTN index = 0; index < Group.AliasCount; ++index)
    if (AliasAdd(Group.Aliases[index].Command, Group.Aliases[index].Alias) == EFI_OUT_OF_RESOURCES)
      status = EFI_OUT_OF_RESOURCES;
  return status;
}

EFI_STATUS CommandGroupUnregister(const CommandGroup &Group) {
  if (*Group.Package != NULL) {
    // The database either removes the list or never had it: nothing is left to undo.
    (void)HiiPackageListUnregister(*Group.Package);
    *Group.Package = NULL;
  }
  return EFI_SUCCESS;
}

VOID CommandProtocolsBind() {
  // NOTE: both statuses are ignored on purpose. The core installs the shell
  // protocols before any command runs, and each handler copes with a missing
  // one itself: the parse fails without the parameters protocol, the file
  // commands refuse without the shell protocol. The registry's two protocols
  // are optional: without collation names compare by an ASCII fold, without
  // device-path-to-text paths are shown without text.
  (void)ShellSupportEnsureBound();
  (void)CommandRegistryEnsureProtocols();
}

BOOLEAN CommandParse(const CommandGroup &Group, const ParamTableRow *Table, BOOLEAN AllowNumbers,
                     CommandParams *Params, UINT32 *Result) {
  CHAR16 *problem = NULL;
  EFI_STATUS status = ParamParse(Table, &Params->List, &problem, TRUE, AllowNumbers);
  if (!EFI_ERROR(status)) return TRUE;
  if (status == EFI_VOLUME_CORRUPTED && problem != NULL) {
    CommandMessage(Group, Group.IncorrectId, problem);
    *Result = SHELL_INVALID_PARAMETER;
  } else if (status == EFI_OUT_OF_RESOURCES || status == EFI_VOLUME_CORRUPTED) {
    *Result = SHELL_OUT_OF_RESOURCES;
  } else {
    *Result = SHELL_SUCCESS;
  }
  if (problem != NULL) PoolRelease(problem);
  return FALSE;
}

BOOLEAN CommandStart(const CommandGroup &Group, const ParamTableRow *Table, BOOLEAN AllowNumbers,
                     CommandParams *Params, UINT32 *Result) {
  CommandProtocolsBind();
  return CommandParse(Group, Table, AllowNumbers, Params, Result);
}
