// The level-1 command group (script flow control): its string package and commands.

#include "commands/level1/level1.h"
#include "commands/standard_groups.h"
#include "strings/level1_strings.h"
#include "support/registry.h"

EFI_HII_HANDLE Level1StringPackage = NULL;

namespace {

constexpr CommandGroupRow Level1Commands[] = {
    {u"stall", CommandStall, FALSE, STR_HELP_STALL},   {u"for", CommandFor, FALSE, STR_HELP_FOR},
    {u"goto", CommandGoto, FALSE, STR_HELP_GOTO},      {u"if", CommandIf, FALSE, STR_HELP_IF},
    {u"shift", CommandShift, FALSE, STR_HELP_SHIFT},   {u"exit", CommandExit, TRUE, STR_HELP_EXIT},
    {u"else", CommandElse, FALSE, STR_HELP_ELSE},      {u"endif", CommandEndif, FALSE, STR_HELP_ENDIF},
    {u"endfor", CommandEndfor, FALSE, STR_HELP_ENDFOR},
};

}  // namespace

const CHAR16 *Level1HelpFileName() { return u"ShellCommands"; }

EFI_STATUS Level1CommandsRegister(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  if (ShellSupportLevel == 0) return EFI_SUCCESS;
  EFI_STATUS status =
      CommandGroupPackageAdd(&Level1PackageGuid, ImageHandle, Level1StringPackageData, &Level1StringPackage);
  if (EFI_ERROR(status)) return status;
  return CommandGroupCommandsAdd(Level1Commands, sizeof(Level1Commands) / sizeof(Level1Commands[0]),
                                 Level1HelpFileName, 1, Level1StringPackage);
}

EFI_STATUS Level1CommandsUnregister(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  return CommandGroupPackageRemove(&Level1StringPackage);
}

BOOLEAN Level1ParamParse(const ParamTableRow *Table, CommandParams *Params, UINT32 *Result) {
  return CommandParamParse(Table, FALSE, Level1StringPackage, STR_L1_ARG_INCORRECT, SHELL_OUT_OF_RESOURCES, Params, Result);
}
