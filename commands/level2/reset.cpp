// reset: a cold or warm reset, or a shutdown, through ResetSystem, with an
// optional reset string as the reset data.

#include "commands/level2/level2_files.h"
#include "strings/level2_strings.h"
#include "utility/library.h"
#include "utility/string.h"

namespace {

constexpr ParamTableRow ResetParams[] = {
    {u"-w", ParamRowValue},
    {u"-s", ParamRowValue},
    {u"-c", ParamRowValue},
    {NULL, ParamRowEnd},
};

// The reset data: the string with its terminator, or nothing.
UINTN ResetDataSize(const CHAR16 *Text) { return Text == NULL ? 0 : WStrBytes(Text); }

VOID ResetWith(EFI_RESET_TYPE Type, const CHAR16 *Text) {
  LibRuntimeServices->ResetSystem(Type, EFI_SUCCESS, ResetDataSize(Text), const_cast<CHAR16 *>(Text));
}

}  // namespace

[[nodiscard]] UINT32 CommandReset(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!FileCmdStart(ResetParams, &params, &result)) return result;
  if (params.Has(u"-?")) return SHELL_SUCCESS;

  BOOLEAN warm = params.Has(u"-w"), shutdown = params.Has(u"-s"), cold = params.Has(u"-c");
  if (params.Count() > 1 || (warm && (shutdown || cold)) || (shutdown && cold)) {
    CommandMessage(Level2Group, STR_L2_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  if (warm) {
    ResetWith(EfiResetWarm, params.Value(u"-w"));
  } else if (shutdown) {
    const CHAR16 *text = params.Value(u"-s");
    CommandMessage(Level2Group, STR_RESET_WITH, text != NULL ? text : u"", (INT32)ResetDataSize(text));
    ResetWith(EfiResetShutdown, text);
  } else {
    ResetWith(EfiResetCold, params.Value(u"-c"));
  }
  // ResetSystem does not come back on real firmware.
  return SHELL_SUCCESS;
}
