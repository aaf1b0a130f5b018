// exit: ends the running script (/b) or the shell, with an exit code.

#include "commands/standard/level1.h"
#include "strings/level1_strings.h"
#include "support/binding.h"
#include "support/number.h"
#include "support/param.h"
#include "support/registry.h"
#include "utility/pool.h"

namespace {

// Parses an optional code and the /b flag, then hands the scope and the code to ExitRequestToggle
// and returns normally. Input it cannot use makes it return before that call, so no exit is
// requested.
constexpr ParamTableRow ExitParams[] = {
    {u"/b", ParamRowFlag},
    {NULL, ParamRowEnd},
};

}  // namespace

UINT32 CommandExit(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  (void)ShellSupportEnsureBound();
  (void)CommandRegistryEnsureProtocols();

  ParsedArgList *list = NULL;
  CHAR16 *problem = NULL;
  EFI_STATUS status = ParamParse(ExitParams, &list, &problem, TRUE, FALSE);
  if (status == EFI_VOLUME_CORRUPTED && problem != NULL) {
    Level1Message(STR_L1_ARG_INCORRECT, problem);
    PoolRelease(problem);
    return SHELL_INVALID_PARAMETER;
  }
  if (EFI_ERROR(status)) {
    if (problem != NULL) PoolRelease(problem);
    // Any other parse failure ends quietly: nothing is printed and the shell or script carries on.
    return SHELL_SUCCESS;
  }

  // Outside a script "/b" means nothing.
  BOOLEAN scriptOnly = Level1ScriptRunning() && ParamHasFlag(list, u"/b");
  // Plain "exit" has no argument at index 1, so the code stays 0.
  UINT64 code = 0;
  const CHAR16 *text = ParamPositionalGet(list, 1);
  if (text != NULL && EFI_ERROR(ShellScanNumber(text, &code, FALSE, FALSE))) {
    Level1Message(STR_L1_ARG_INCORRECT, text);
    ParamListFree(list);
    return SHELL_INVALID_PARAMETER;
  }
  ExitRequestToggle(scriptOnly, code);
  ParamListFree(list);
  return SHELL_SUCCESS;
}
