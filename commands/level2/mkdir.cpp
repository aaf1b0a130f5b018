// mkdir: creates each directory named, in order, stopping at the first that
// exists or cannot be made.

#include "commands/level2/level2_files.h"
#include "strings/level2_strings.h"
#include "support/binding.h"

[[nodiscard]] UINT32 CommandMkdir(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!FileCmdStart(EmptyParamTable, &params, &result)) return result;

  if (params.Count() < 2) {
    CommandMessage(Level2Group, STR_L2_TOO_FEW);
    return SHELL_INVALID_PARAMETER;
  }
  for (UINTN index = 1; index < params.Count(); ++index) {
    const CHAR16 *name = params.Positional(index);
    SHELL_FILE_HANDLE handle = NULL;
    // Read-only, so that a read-only file of that name counts as existing too.
    if (!EFI_ERROR(ShellHandleOpen(name, &handle, EFI_FILE_MODE_READ, EFI_FILE_DIRECTORY))) {
      (void)ShellHandleClose(&handle);
      CommandMessage(Level2Group, STR_MKDIR_EXISTS, name);
      return SHELL_INVALID_PARAMETER;
    }
    handle = NULL;
    if (EFI_ERROR(ShellHandleNewDir(name, &handle))) {
      CommandMessage(Level2Group, STR_MKDIR_FAILED, name);
      return SHELL_ACCESS_DENIED;
    }
    (void)ShellBinding.Shell->CloseFile(handle);  // the directory exists once created
  }
  return SHELL_SUCCESS;
}
