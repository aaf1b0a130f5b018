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

// Every variable in the order the shell names them. A list or a value that
// cannot be read for want of memory fails the command (no value is "unset").
[[nodiscard]] UINT32 SetListAll() {
  const CHAR16 *names = NULL;
  if (ShellEnvRead(NULL, &names) == EFI_OUT_OF_RESOURCES) return SHELL_OUT_OF_RESOURCES;
  if (names == NULL) return SHELL_SUCCESS;
  for (const CHAR16 *name = names; name[0] != 0; name += WStrLength(name) + 1) {
    const CHAR16 *value = NULL;
    if (ShellEnvRead(name, &value) == EFI_OUT_OF_RESOURCES) return SHELL_OUT_OF_RESOURCES;
    CommandMessage(Level2Group, STR_SET_LINE, name, value);
  }
  return SHELL_SUCCESS;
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
  if (params.Count() == 1) return SetListAll();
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
  const CHAR16 *value = NULL;
  if (ShellEnvRead(name, &value) == EFI_OUT_OF_RESOURCES) return SHELL_OUT_OF_RESOURCES;
  if (value != NULL)
    CommandMessage(Level2Group, STR_SET_LINE, name, value);
  else
    CommandMessage(Level2Group, STR_SET_NOT_DEFINED, name);
  return SHELL_SUCCESS;
}
