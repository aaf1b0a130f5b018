// The level-3 command group (general commands): its string package, its
// commands and the frame their handlers share.

#include "commands/standard/level3.h"
#include "commands/standard/standard_groups.h"
#include "strings/level3_strings.h"
#include "support/registry.h"
#include "utility/hii.h"
#include "utility/pool.h"

// Offers the general commands from support level 3 up. Registration publishes the string package
// first, since each command entry and each Level3Message call uses its handle, then adds the
// table's rows; unregistration gives the package back. Handlers can parse through
// Level3ParamParse, which leaves the list in the caller's Level3Params, whose destructor frees it.
EFI_HII_HANDLE Level3StringPackage = NULL;

namespace {

struct Level3Command {
  const CHAR16 *Name;
  CommandHandler Handler;
  // FALSE only for echo; the other rows pass TRUE to CommandAdd.
  BOOLEAN CanAffectLastError;
  EFI_STRING_ID HelpId;
};

constexpr Level3Command Level3Commands[] = {
    {u"type", CommandType, TRUE, STR_HELP_TYPE},       {u"touch", CommandTouch, TRUE, STR_HELP_TOUCH},
    {u"ver", CommandVer, TRUE, STR_HELP_VER},          {u"alias", CommandAlias, TRUE, STR_HELP_ALIAS},
    {u"cls", CommandCls, TRUE, STR_HELP_CLS},          {u"echo", CommandEcho, FALSE, STR_HELP_ECHO},
    {u"pause", CommandPause, TRUE, STR_HELP_PAUSE},    {u"getmtc", CommandGetMtc, TRUE, STR_HELP_GETMTC},
    {u"help", CommandHelp, TRUE, STR_HELP_HELP},
};

}  // namespace

const CHAR16 *Level3HelpFileName() { return u"ShellCommands"; }

EFI_STATUS Level3CommandsRegister(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  // Lower levels succeed with the handle still NULL, so unregistering later does nothing.
  if (ShellSupportLevel <= 2) return EFI_SUCCESS;
  Level3StringPackage = HiiPackageListRegister(&Level3PackageGuid, ImageHandle, Level3StringPackageData, NULL);
  if (Level3StringPackage == NULL) return EFI_DEVICE_ERROR;
  for (const Level3Command &command : Level3Commands)
    (void)CommandAdd(command.Name, command.Handler, Level3HelpFileName, 3, u"", command.CanAffectLastError,
                     Level3StringPackage, command.HelpId);
  return EFI_SUCCESS;
}

EFI_STATUS Level3CommandsUnregister(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  if (Level3StringPackage != NULL) {
    (void)HiiPackageListUnregister(Level3StringPackage);
    // Reset so that a repeated call does not unregister the package twice.
    Level3StringPackage = NULL;
  }
  return EFI_SUCCESS;
}

// Maps the parser's failures to shell statuses. A refused option arrives as EFI_VOLUME_CORRUPTED
// with its text in problem, which must be released only after the message has used it.
BOOLEAN Level3ParamParse(const ParamTableRow *Table, BOOLEAN AllowNumbers, Level3Params *Params, UINT32 *Result) {
  CHAR16 *problem = NULL;
  EFI_STATUS status = ParamParse(Table, &Params->List, &problem, TRUE, AllowNumbers);
  if (!EFI_ERROR(status)) return TRUE;
  if (status == EFI_VOLUME_CORRUPTED && problem != NULL) {
    Level3Message(STR_L3_ARG_INCORRECT, problem);
    *Result = SHELL_INVALID_PARAMETER;
  } else if (status == EFI_OUT_OF_RESOURCES || status == EFI_VOLUME_CORRUPTED) {
    // A refused option whose copy could not be made is out of memory too.
    *Result = SHELL_OUT_OF_RESOURCES;
  } else {
    *Result = SHELL_SUCCESS;
  }
  if (problem != NULL) PoolRelease(problem);
  return FALSE;
}
