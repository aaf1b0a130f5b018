// goto: moves the running script to a label line.

#include "commands/level1/level1.h"
#include "strings/level1_strings.h"
#include "support/binding.h"
#include "support/param.h"
#include "support/registry.h"
#include "support/text.h"
#include "utility/pool.h"

// Builds the label by putting ':' before the single argument, so "goto done" looks for the label
// ":done", and leaves the move itself to BlockSearch. It needs a running script and exactly one
// positional argument. The usage checks only set the result, and the one return at the end serves
// them and the search alike.
[[nodiscard]] UINT32 CommandGoto(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandProtocolsBind();
  if (!Level1ScriptRunning()) return Level1NotInScript(u"Goto");

  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandParse(Level1Group, EmptyParamTable, FALSE, &params, &result)) return result;

  const CHAR16 *target = params.Positional(1);
  if (params.Positional(2) != NULL) {
    CommandMessage(Level1Group, STR_L1_TOO_MANY);
    result = SHELL_INVALID_PARAMETER;
  } else if (target == NULL) {
    CommandMessage(Level1Group, STR_L1_TOO_FEW);
    result = SHELL_INVALID_PARAMETER;
  } else {
    CHAR16 *label = NULL;
    UINTN size = 0;
    if (WStrGrowAppend(&label, &size, u":", 0) == NULL || WStrGrowAppend(&label, &size, target, 0) == NULL) {
      result = SHELL_OUT_OF_RESOURCES;
    } else if (!BlockSearch(ListNext, u"endfor", u"for", label, Level1Script(), FALSE, FALSE, TRUE)) {
      CommandMessage(Level1Group, STR_L1_NO_MATCH, label, u"Goto", Level1LineNumber());
      result = SHELL_NOT_FOUND;
    }
    // The label can be set even when the second append failed, so its release sits after both
    // outcomes.
    if (label != NULL) PoolRelease(label);
  }
  return result;
}
