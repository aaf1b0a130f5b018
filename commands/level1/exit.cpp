// exit: ends the running script (/b) or the shell, with an exit code.

#include "commands/level1/level1.h"
#include "strings/level1_strings.h"
#include "support/binding.h"
#include "support/number.h"
#include "support/param.h"
#include "support/registry.h"

namespace {

constexpr ParamTableRow ExitParams[] = {
    {u"/b", ParamRowFlag},
    {NULL, ParamRowEnd},
};

}  // namespace

[[nodiscard]] UINT32 CommandExit(EFI_HANDLE, EFI_SYSTEM_TABLE *) {

  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandStart(Level1Group, ExitParams, FALSE, &params, &result)) return result;

  // Outside a script "/b" means nothing.
  BOOLEAN scriptOnly = Level1ScriptRunning() && params.Has(u"/b");
  UINT64 code = 0;
  const CHAR16 *text = params.Positional(1);
  if (text != NULL && EFI_ERROR(ShellScanNumber(text, &code, FALSE, FALSE))) {
    CommandMessage(Level1Group, STR_L1_ARG_INCORRECT, text);
    return SHELL_INVALID_PARAMETER;
  }
  ExitRequestToggle(scriptOnly, code);
  return SHELL_SUCCESS;
}
