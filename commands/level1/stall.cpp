// stall: waits a number of microseconds.

#include "commands/level1/level1.h"
#include "strings/level1_strings.h"
#include "support/binding.h"
#include "support/env.h"
#include "support/number.h"
#include "support/param.h"
#include "support/registry.h"
#include "utility/library.h"

// Takes exactly one number and waits that long through the boot service, in pieces with a break
// check after each. Argument errors, a break and a failed wait all end up in one result code.
[[nodiscard]] UINT32 CommandStall(EFI_HANDLE, EFI_SYSTEM_TABLE *) {

  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandStart(Level1Group, EmptyParamTable, FALSE, &params, &result)) return result;

  const CHAR16 *text = params.Positional(1);
  // Held in 64 bits so that the check below can refuse a count that a narrower UINTN cannot hold.
  UINT64 microseconds = 0;
  if (params.Positional(2) != NULL) {
    CommandMessage(Level1Group, STR_L1_TOO_MANY);
    result = SHELL_INVALID_PARAMETER;
  } else if (text == NULL) {
    CommandMessage(Level1Group, STR_L1_TOO_FEW);
    result = SHELL_INVALID_PARAMETER;
  } else if (EFI_ERROR(ShellScanNumber(text, &microseconds, FALSE, FALSE)) ||
             microseconds > (UINT64)(~(UINTN)0)) {
    CommandMessage(Level1Group, STR_L1_ARG_BAD_VALUE, text);
    result = SHELL_INVALID_PARAMETER;
  } else {
    // In slices, so that CTRL-C ends a long wait.
    constexpr UINT64 slice = 100000;
    EFI_STATUS status = EFI_SUCCESS;
    while (microseconds != 0 && !EFI_ERROR(status) && result == SHELL_SUCCESS) {
      // For 250000 the slices are 100000, 100000 and 50000; for zero the loop never runs.
      UINT64 now = microseconds < slice ? microseconds : slice;
      status = LibBootServices->Stall((UINTN)now);
      microseconds -= now;
      if (ShellBreakRequested()) result = SHELL_ABORTED;
    }
    // A failed wait replaces a break noticed in the same round.
    if (EFI_ERROR(status)) {
      CommandMessage(Level1Group, STR_L1_STALL_FAILED, status);
      result = SHELL_DEVICE_ERROR;
    }
  }
  return result;
}
