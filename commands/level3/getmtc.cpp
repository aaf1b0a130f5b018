// getmtc: shows the firmware's next monotonic count.

#include "commands/level3/level3.h"
#include "strings/level3_strings.h"
#include "support/binding.h"
#include "utility/library.h"

// Fetches the next monotonic count from the boot services and prints it. Fetching advances the
// firmware's counter, so a second run shows a higher number.
[[nodiscard]] UINT32 CommandGetMtc(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!CommandStart(Level3Group, EmptyParamTable, FALSE, &params, &result)) return result;
  if (params.Has(u"-?")) return SHELL_SUCCESS;
  if (params.Positional(1) != NULL) {
    CommandMessage(Level3Group, STR_L3_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }

  UINT64 count = 0;
  EFI_STATUS status = LibBootServices->GetNextMonotonicCount(&count);
  // A security violation keeps its own status; other errors become SHELL_DEVICE_ERROR. Neither
  // prints a message here.
  if (status == EFI_SECURITY_VIOLATION) return SHELL_SECURITY_VIOLATION;
  if (EFI_ERROR(status)) return SHELL_DEVICE_ERROR;
  CommandMessage(Level3Group, STR_L3_GETMTC, count);
  return SHELL_SUCCESS;
}
