// echo: shows a message, or shows and sets whether script lines are echoed.

#include "commands/level3/level3.h"
#include "strings/level3_strings.h"
#include "support/binding.h"
#include "support/registry.h"

namespace {

constexpr ParamTableRow EchoParams[] = {
    {u"-on", ParamRowFlag},
    {u"-off", ParamRowFlag},
    {NULL, ParamRowEnd},
};

}  // namespace

[[nodiscard]] UINT32 CommandEcho(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandStart(Level3Group, EchoParams, TRUE, &params, &result)) return result;

  if (params.Has(u"-on")) {
    ScriptEchoSet(TRUE);
  } else if (params.Has(u"-off")) {
    ScriptEchoSet(FALSE);
  } else if (params.Count() <= 1) {
    CommandMessage(Level3Group, ScriptEchoGet() ? STR_L3_ECHO_ON : STR_L3_ECHO_OFF);
  } else {
    // One blank between words, whatever stood between them on the line.
    // A word that cannot be formatted for lack of memory fails the command;
    // a write the output refuses is reported where the output was redirected.
    for (UINTN index = 1; params.Positional(index) != NULL; ++index) {
      const CHAR16 *format = params.Positional(index + 1) != NULL ? u"%s " : u"%s";
      if (StdOutPrintAt(-1, -1, format, params.Positional(index)) == EFI_OUT_OF_RESOURCES)
        result = SHELL_OUT_OF_RESOURCES;
    }
    CommandMessage(Level3Group, STR_L3_NEWLINE);
  }
  return result;
}
