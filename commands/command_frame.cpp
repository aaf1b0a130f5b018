// The frames shared by the command groups.

#include "commands/command_frame.h"
#include "support/print.h"
#include "support/shell_status.h"
#include "utility/hii.h"
#include "utility/pool.h"

// Registers and removes a command group's string package, adds its commands, and parses arguments
// for its handlers. The caller holds the package handle throughout: the add call fills it, the
// commands and parse messages use it, and removal sets it back to NULL.
EFI_STATUS CommandGroupPackageAdd(const EFI_GUID *Guid, EFI_HANDLE ImageHandle, const VOID *Data,
                                  EFI_HII_HANDLE *Package) {
  *Package = HiiPackageListRegister(Guid, ImageHandle, Data, NULL);
  return *Package == NULL ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

EFI_STATUS CommandGroupPackageRemove(EFI_HII_HANDLE *Package) {
  // A NULL handle makes removal a successful no-op, so a repeated call is harmless.
  if (*Package != NULL) {
    (void)HiiPackageListUnregister(*Package);
    *Package = NULL;
  }
  return EFI_SUCCESS;
}

EFI_STATUS CommandGroupCommandsAdd(const CommandGroupRow *Rows, UINTN Count, CommandManFileGetter ManFileGetter,
                                   UINT32 MinLevel, EFI_HII_HANDLE Package) {
  // Only EFI_OUT_OF_RESOURCES stops the loop; other failures are passed over, and rows already
  // added stay registered.
  for (UINTN index = 0; index < Count; ++index)
    if (CommandAdd(Rows[index].Name, Rows[index].Handler, ManFileGetter, MinLevel, u"", Rows[index].CanAffectLastError,
                   Package, ShellSupportLevel > 2 ? Rows[index].HelpId : (UINT16)0) == EFI_OUT_OF_RESOURCES)
      return EFI_OUT_OF_RESOURCES;
  return EFI_SUCCESS;
}

BOOLEAN CommandParamParse(const ParamTableRow *Table, BOOLEAN AllowNumbers, EFI_HII_HANDLE Package,
                          EFI_STRING_ID IncorrectId, UINT32 OutOfMemoryResult, CommandParams *Params,
                          UINT32 *Result) {
  CHAR16 *problem = NULL;
  EFI_STATUS status = ParamParse(Table, &Params->List, &problem, TRUE, AllowNumbers);
  if (!EFI_ERROR(status)) return TRUE;
  // The text in problem separates a refused option from a failed copy of it, so this test must
  // precede the next.
  if (status == EFI_VOLUME_CORRUPTED && problem != NULL) {
    (void)StdOutPrintHiiAt(-1, -1, NULL, IncorrectId, Package, problem);
    *Result = SHELL_INVALID_PARAMETER;
  } else if (status == EFI_OUT_OF_RESOURCES || status == EFI_VOLUME_CORRUPTED) {
    *Result = OutOfMemoryResult;
  } else {
    *Result = SHELL_SUCCESS;
  }
  if (problem != NULL) PoolRelease(problem);
  return FALSE;
}
