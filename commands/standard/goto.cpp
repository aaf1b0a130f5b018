// goto: moves the running script to a label line.

#include "commands/standard/level1.h"
#include "strings/level1_strings.h"
#include "support/binding.h"
#include "support/param.h"
#include "support/registry.h"
#include "support/text.h"
#include "utility/pool.h"

// Turns its argument into a label such as ":done" and asks BlockSearch to find it in the running
// script. Outside a script it stops before parsing anything. Once parsing succeeds, argument
// errors and a failed search only set result, so that label and list are released on one path at
// the end.
UINT32 CommandGoto(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  (void)ShellSupportEnsureBound();
  (void)CommandRegistryEnsureProtocols();
  if (!Level1ScriptRunning()) return Level1NotInScript(u"Goto");

  ParsedArgList *list = NULL;
  CHAR16 *problem = NULL;
  EFI_STATUS status = ParamParse(EmptyParamTable, &list, &problem, TRUE, FALSE);
  if (status == EFI_VOLUME_CORRUPTED && problem != NULL) {
    Level1Message(STR_L1_ARG_INCORRECT, problem);
    PoolRelease(problem);
    return SHELL_INVALID_PARAMETER;
  }
  if (EFI_ERROR(status)) {
    if (problem != NULL) PoolRelease(problem);
    return SHELL_SUCCESS;
  }

  UINT32 result = SHELL_SUCCESS;
  const CHAR16 *target = ParamPositionalGet(list, 1);
  // Index 0 is the command name, so "goto a b" has b at index 2.
  if (ParamPositionalGet(list, 2) != NULL) {
    Level1Message(STR_L1_TOO_MANY);
    result = SHELL_INVALID_PARAMETER;
  } else if (target == NULL) {
    Level1Message(STR_L1_TOO_FEW);
    result = SHELL_INVALID_PARAMETER;
  } else {
    CHAR16 *label = NULL;
    UINTN size = 0;
    // The second append can fail after the first has put ":" in label; the release below covers
    // that case too.
    if (WStrGrowAppend(&label, &size, u":", 0) == NULL || WStrGrowAppend(&label, &size, target, 0) == NULL) {
      result = SHELL_OUT_OF_RESOURCES;
    } else if (!BlockSearch(ListNext, u"endfor", u"for", label, Level1Script(), FALSE, FALSE, TRUE)) {
      Level1Message(STR_L1_NO_MATCH, label, u"Goto", Level1LineNumber());
      result = SHELL_NOT_FOUND;
    }
    if (label != NULL) PoolRelease(label);
  }
  ParamListFree(list);
  return result;
}
