// set: lists, shows, stores and deletes shell environment variables.

#include "commands/level2/level2_files.h"
#include "strings/level2_strings.h"
#include "support/binding.h"
#include "support/env.h"
#include "utility/string.h"

namespace {

constexpr ParamTableRow SetParams[] = {
    {u"-d", ParamRowValue},
    {u"-v", ParamRowFlag},
    {NULL, ParamRowEnd},
};

// Every variable in the order the shell names them.
VOID SetListAll() {
  const CHAR16 *names = ShellBinding.Shell != NULL ? ShellBinding.Shell->GetEnv(NULL) : NULL;
  if (names == NULL) return;
  for (const CHAR16 *name = names; name[0] != 0; name += WStrLength(name) + 1)
    CommandMessage(Level2Group, STR_SET_LINE, name, ShellEnvGet(name));
}

}  // namespace

[[nodiscard]] UINT32 CommandSet(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!FileCmdStart(SetParams, &params, &result)) return result;
  if (params.Has(u"-?")) return SHELL_SUCCESS;

  BOOLEAN isVolatile = params.Has(u"-v");
  if (params.Count() > 3 || (params.Count() > 1 && params.Has(u"-d"))) {
    CommandMessage(Level2Group, STR_L2_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  if (params.Has(u"-d")) {
    const CHAR16 *name = params.Value(u"-d");
    if (name == NULL) {
      CommandMessage(Level2Group, STR_L2_NO_VALUE, u"-d");
      return SHELL_INVALID_PARAMETER;
    }
    EFI_STATUS status = ShellEnvSet(name, u"", isVolatile);
    if (EFI_ERROR(status)) {
      CommandMessage(Level2Group, STR_SET_NOT_DELETED, name, status);
      return SHELL_DEVICE_ERROR;
    }
    return SHELL_SUCCESS;
  }
  if (params.Count() == 1) {
    SetListAll();
    return SHELL_SUCCESS;
  }
  const CHAR16 *name = params.Positional(1);
  if (params.Count() == 3) {
    // A store the shell refuses (a read-only name, a full variable store) is the command's failure.
    EFI_STATUS status = ShellEnvSet(name, params.Positional(2), isVolatile);
    if (EFI_ERROR(status)) {
      CommandMessage(Level2Group, STR_SET_NOT_STORED, name, status);
      return FileCmdShellStatus(status);
    }
    return SHELL_SUCCESS;
  }
  const CHAR16 *value = ShellEnvGet(name);
  if (value != NULL)
    CommandMessage(Level2Group, STR_SET_LINE, name, value);
  else
    CommandMessage(Level2Group, STR_SET_NOT_DEFINED, name);
  return SHELL_SUCCESS;
}
