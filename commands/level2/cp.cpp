// cp: copies files, and with -r directory trees, to a file or a directory.

#include "commands/level2/level2_files.h"
#include "strings/level2_strings.h"
#include "support/binding.h"
#include "support/env.h"
#include "support/path.h"
#include "utility/pool.h"
#include "utility/string.h"

namespace {

// Gathers all sources into one file list, settles the destination and hands both to the copy code.
// The last of several arguments is the destination; a single argument is copied to the current
// directory. A break by the user decides the command's result in the end, whatever the copy
// returned.
constexpr ParamTableRow CpParams[] = {
    {u"-r", ParamRowFlag},
    {u"-q", ParamRowFlag},
    {NULL, ParamRowEnd},
};

// Adds the files of one source argument to the command's list.
[[nodiscard]] UINT32 CpExpandSource(const CHAR16 *Source, EFI_SHELL_FILE_INFO **List) {
  // Expansion gets its own copy of the argument, released on return.
  PoolPtr<CHAR16> pattern(static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(Source), Source)));
  if (!pattern) return SHELL_OUT_OF_RESOURCES;
  // Sources are only read: read-only media and read-only files copy too.
  EFI_STATUS expanded = ShellExpandFileArg(pattern.Get(), EFI_FILE_MODE_READ, List);
  if (expanded == EFI_OUT_OF_RESOURCES) return FileCmdNoMemory();
  if (EFI_ERROR(expanded) || *List == NULL) {
    CommandMessage(Level2Group, STR_L2_FILE_NOT_FOUND, Source);
    return SHELL_NOT_FOUND;
  }
  return SHELL_SUCCESS;
}

[[nodiscard]] UINT32 CpRun(const CommandParams &Params, BOOLEAN Quiet, BOOLEAN Recursive) {
  // The command word is not counted. For two sources and a target this is 3: indexes 1 and 2 are
  // expanded into the same list and 3 is the destination.
  UINTN arguments = Params.Count() - 1;
  if (arguments == 0) {
    CommandMessage(Level2Group, STR_L2_TOO_FEW);
    return SHELL_INVALID_PARAMETER;
  }
  EFI_SHELL_FILE_INFO *list = NULL;
  UINT32 result = SHELL_SUCCESS;
  if (arguments == 1) {
    const CHAR16 *cwd = ShellCwdGet(NULL);
    if (cwd == NULL) {
      CommandMessage(Level2Group, STR_L2_NO_CWD);
      return SHELL_INVALID_PARAMETER;
    }
    result = CpExpandSource(Params.Positional(1), &list);
    if (result == SHELL_SUCCESS) result = CpCopyToDestination(list, cwd, Quiet, Recursive);
  } else {
    // The first source that fails ends the gathering, so nothing is copied unless all of them were
    // found.
    for (UINTN index = 1; index < arguments && result == SHELL_SUCCESS && !ShellBreakRequested(); ++index)
      result = CpExpandSource(Params.Positional(index), &list);
    const CHAR16 *destArg = Params.Positional(arguments);
    PoolPtr<CHAR16> dest(static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(destArg), destArg)));
    if (result == SHELL_SUCCESS && !ShellBreakRequested()) {
      if (!dest) {
        result = SHELL_OUT_OF_RESOURCES;
      } else {
        PathNormalize(dest.Get());
        result = CpCopyToDestination(list, dest.Get(), Quiet, Recursive);
      }
    }
    if (list != NULL) {
      EFI_STATUS freed = ShellExpandedListFree(&list);
      // A failed release is reported only after a successful copy, so that it does not hide an
      // earlier error.
      if (EFI_ERROR(freed) && result == SHELL_SUCCESS) {
        CommandMessage(Level2Group, STR_FILES_FILE_ERROR, destArg, freed);
        result = SHELL_ACCESS_DENIED;
      }
    }
  }
  // The form with one argument releases its list here, and also does so when expansion failed
  // partway.
  if (list != NULL) (void)ShellExpandedListFree(&list);
  return result;
}

}  // namespace

[[nodiscard]] UINT32 CommandCp(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!FileCmdStart(CpParams, &params, &result)) return result;

  // A running script counts as quiet, so it does not stop at an overwrite question. The function
  // pointer is tested before the call because it may be NULL.
  BOOLEAN quiet = params.Has(u"-q") || (ShellBinding.Shell->BatchIsActive != NULL && ShellBinding.Shell->BatchIsActive());
  result = CpRun(params, quiet, params.Has(u"-r"));
  return ShellBreakRequested() ? SHELL_ABORTED : result;
}
