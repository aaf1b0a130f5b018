// The level-3 command group (general commands): its string package, its
// commands and the frame their handlers share.

#include "commands/level3/level3.h"
#include "commands/standard_groups.h"
#include "strings/level3_strings.h"
#include "support/registry.h"

EFI_HII_HANDLE Level3StringPackage = NULL;

namespace {

constexpr CommandGroupRow Level3Commands[] = {
    {u"type", CommandType, TRUE, STR_HELP_TYPE},       {u"touch", CommandTouch, TRUE, STR_HELP_TOUCH},
    {u"ver", CommandVer, TRUE, STR_HELP_VER},          {u"alias", CommandAlias, TRUE, STR_HELP_ALIAS},
    {u"cls", CommandCls, TRUE, STR_HELP_CLS},          {u"echo", CommandEcho, FALSE, STR_HELP_ECHO},
    {u"pause", CommandPause, TRUE, STR_HELP_PAUSE},    {u"getmtc", CommandGetMtc, TRUE, STR_HELP_GETMTC},
    {u"help", CommandHelp, TRUE, STR_HELP_HELP},
};

}  // namespace

const CHAR16 *Level3HelpFileName() { return u"ShellCommands"; }

EFI_STATUS Level3CommandsRegister(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  if (ShellSupportLevel <= 2) return EFI_SUCCESS;
  EFI_STATUS status =
      CommandGroupPackageAdd(&Level3PackageGuid, ImageHandle, Level3StringPackageData, &Level3StringPackage);
  if (EFI_ERROR(status)) return status;
  return CommandGroupCommandsAdd(Level3Commands, sizeof(Level3Commands) / sizeof(Level3Commands[0]),
                                 Level3HelpFileName, 3, Level3StringPackage);
}

EFI_STATUS Level3CommandsUnregister(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return CommandGroupPackageRemove(&Level3StringPackage);
}

BOOLEAN Level3ParamParse(const ParamTableRow *Table, BOOLEAN AllowNumbers, CommandParams *Params, UINT32 *Result) {
  return CommandParamParse(Table, AllowNumbers, Level3StringPackage, STR_L3_ARG_INCORRECT, SHELL_OUT_OF_RESOURCES,
                           Params, Result);
}
