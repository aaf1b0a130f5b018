// stall: waits a number of microseconds.

#include "commands/standard/level1.h"
#include "strings/level1_strings.h"
#include "support/binding.h"
#include "support/number.h"
#include "support/param.h"
#include "support/registry.h"
#include "utility/library.h"
#include "utility/pool.h"

// Checks the arguments in full before calling the boot service Stall, so a wrong count or value
// prints a message and returns SHELL_INVALID_PARAMETER without waiting.
UINT32 CommandStall(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  (void)ShellSupportEnsureBound();
  (void)CommandRegistryEnsureProtocols();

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
  const CHAR16 *text = ParamPositionalGet(list, 1);
  UINT64 microseconds = 0;
  // Tested first, so "stall 5 6" is refused instead of waiting 5 microseconds.
  if (ParamPositionalGet(list, 2) != NULL) {
    Level1Message(STR_L1_TOO_MANY);
    result = SHELL_INVALID_PARAMETER;
  } else if (text == NULL) {
    Level1Message(STR_L1_TOO_FEW);
    result = SHELL_INVALID_PARAMETER;
  } else if (EFI_ERROR(ShellScanNumber(text, &microseconds, FALSE, FALSE)) ||
             microseconds > (UINT64)(~(UINTN)0)) {
    // Also reached for a number too big for UINTN: where that has 32 bits, the cast below would
    // turn 0x100000000 into 0 and skip the wait.
    Level1Message(STR_L1_ARG_BAD_VALUE, text);
    result = SHELL_INVALID_PARAMETER;
  } else {
    status = LibBootServices->Stall((UINTN)microseconds);
    if (EFI_ERROR(status)) {
      Level1Message(STR_L1_STALL_FAILED, status);
      result = SHELL_DEVICE_ERROR;
    }
  }
  // The branches above set result instead of returning, so the list is freed after each of them.
  ParamListFree(list);
  return result;
}
