// The level-1 command group (script flow control): its string package and commands.

#include "commands/standard/level1.h"
#include "commands/standard/standard_groups.h"
#include "strings/level1_strings.h"
#include "support/registry.h"
#include "utility/hii.h"

// Publishes the group's string package and enters its script commands in the shell's command
// registry. The package handle is the shared state: registration sets it before any command is
// added, because each entry carries it, and unregistration gives it back. Support level 0 leaves
// the whole group out.
EFI_HII_HANDLE Level1StringPackage = NULL;

namespace {

struct Level1CommandRow {
  const CHAR16 *Name;
  CommandHandler Handler;
  // TRUE only for exit; the other rows pass FALSE to CommandAdd.
  BOOLEAN CanAffectLastError;
  UINT16 HelpStringId;
};

constexpr Level1CommandRow Level1Commands[] = {
    {u"stall", CommandStall, FALSE, STR_HELP_STALL},   {u"for", CommandFor, FALSE, STR_HELP_FOR},
    {u"goto", CommandGoto, FALSE, STR_HELP_GOTO},      {u"if", CommandIf, FALSE, STR_HELP_IF},
    {u"shift", CommandShift, FALSE, STR_HELP_SHIFT},   {u"exit", CommandExit, TRUE, STR_HELP_EXIT},
    {u"else", CommandElse, FALSE, STR_HELP_ELSE},      {u"endif", CommandEndif, FALSE, STR_HELP_ENDIF},
    {u"endfor", CommandEndfor, FALSE, STR_HELP_ENDFOR},
};

}  // namespace

const CHAR16 *Level1HelpFileName() { return u"ShellCommands"; }

EFI_STATUS Level1CommandsRegister(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE *) {
  // Level 0 counts as success with the handle still NULL, so a later unregister has nothing to do.
  if (ShellSupportLevel == 0) return EFI_SUCCESS;
  Level1StringPackage = HiiPackageListRegister(&Level1PackageGuid, ImageHandle, Level1StringPackageData, NULL);
  if (Level1StringPackage == NULL) return EFI_DEVICE_ERROR;
  // Up to level 2 the pages come from the ".man" file instead.
  for (const Level1CommandRow &row : Level1Commands)
    (void)CommandAdd(row.Name, row.Handler, Level1HelpFileName, 1, u"", row.CanAffectLastError,
                     Level1StringPackage, ShellSupportLevel > 2 ? row.HelpStringId : (UINT16)0);
  return EFI_SUCCESS;
}

EFI_STATUS Level1CommandsUnregister(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  if (Level1StringPackage != NULL) {
    (void)HiiPackageListUnregister(Level1StringPackage);
    // Clearing the handle keeps a second call from unregistering the same package again.
    Level1StringPackage = NULL;
  }
  return EFI_SUCCESS;
}
