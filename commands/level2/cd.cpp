// cd: shows the current directory, or changes the current directory of the
// current mapping or of a named one.

#include "commands/level2/level2_files.h"
#include "strings/level2_strings.h"
#include "support/file_names.h"
#include "support/binding.h"
#include "support/env.h"
#include "support/path.h"
#include "utility/file.h"
#include "utility/pool.h"
#include "utility/string.h"

namespace {

// The current directory of MapName (NULL: the current mapping); a failure is reported.
[[nodiscard]] UINT32 CdCwdRead(const CHAR16 *MapName, const CHAR16 **Cwd) {
  // Lack of memory is told apart from a missing current directory, since the two give different
  // messages and results.
  EFI_STATUS status = ShellCwdRead(MapName, Cwd);
  if (status == EFI_OUT_OF_RESOURCES) {
    CommandMessage(Level2Group, STR_L2_NO_MEMORY);
    return SHELL_OUT_OF_RESOURCES;
  }
  if (EFI_ERROR(status)) {
    CommandMessage(Level2Group, STR_L2_NO_CWD);
    return SHELL_NOT_FOUND;
  }
  return SHELL_SUCCESS;
}

// A directory that could not be opened or changed to for want of memory is not missing.
[[nodiscard]] UINT32 CdNoMemory() {
  CommandMessage(Level2Group, STR_L2_NO_MEMORY);
  return SHELL_OUT_OF_RESOURCES;
}

// The current directory made absolute and cleaned; NULL (message printed) when there is none.
CHAR16 *CdCurrentCopy(UINT32 *Result) {
  const CHAR16 *cwd = NULL;
  *Result = CdCwdRead(NULL, &cwd);
  if (*Result != SHELL_SUCCESS) return NULL;
  // The result is a separate pool string that the caller must release; callers hold it in a
  // PoolPtr.
  CHAR16 *absolute = PathMakeAbsolute(cwd);
  if (absolute == NULL) {
    CommandMessage(Level2Group, STR_L2_NO_MEMORY);
    *Result = SHELL_OUT_OF_RESOURCES;
  }
  return absolute;
}

// Opens Path and checks it names a directory; Shown is what the messages name.
[[nodiscard]] UINT32 CdDirectoryCheck(const CHAR16 *Path, const CHAR16 *Shown) {
  SHELL_FILE_HANDLE handle = NULL;
  EFI_STATUS opened = ShellBinding.Shell->OpenFileByName(Path, &handle, EFI_FILE_MODE_READ);
  if (opened == EFI_OUT_OF_RESOURCES) return CdNoMemory();
  if (EFI_ERROR(opened) || handle == NULL) {
    CommandMessage(Level2Group, STR_CD_NOT_FOUND, Shown);
    return SHELL_NOT_FOUND;
  }
  // The handle is closed before this status is looked at, so no return below leaves it open. An
  // error here means that the path is not a directory.
  EFI_STATUS isDirectory = RawFileIsDirectory(handle);
  (void)ShellBinding.Shell->CloseFile(handle);
  if (isDirectory == EFI_OUT_OF_RESOURCES) return CdNoMemory();
  if (EFI_ERROR(isDirectory)) {
    CommandMessage(Level2Group, STR_FILES_NOT_DIR, Shown);
    return SHELL_NOT_FOUND;
  }
  return SHELL_SUCCESS;
}

// cd x:path: the directory of mapping x: changes, the current mapping does not.
[[nodiscard]] UINT32 CdOnMapping(CHAR16 *Path) {
  // Path must contain a colon, because the loop has no other end. CommandCd calls this only after
  // finding one.
  UINTN colon = 0;
  while (Path[colon] != u':') ++colon;
  // Past this check a character follows the colon, so Path + colon + 2 points at the terminator at
  // the furthest.
  if (Path[colon + 1] == 0) {
    CommandMessage(Level2Group, STR_CD_NO_MAPPING);
    return SHELL_NOT_FOUND;
  }
  // For fs0:\efi the colon is at 3, so 5 characters are allocated: 4 for the name with its colon
  // and 1 for the terminator.
  PoolPtr<CHAR16> mapName(static_cast<CHAR16 *>(PoolAllocCleared((colon + 2) * sizeof(CHAR16))));
  if (!mapName) {
    CommandMessage(Level2Group, STR_L2_NO_MEMORY);
    return SHELL_OUT_OF_RESOURCES;
  }
  WStrCopyN(mapName.Get(), Path, colon + 1);
  // A mapping that exists only takes a directory that is there.
  const CHAR16 *mapCwd = NULL;
  EFI_STATUS known = ShellCwdRead(mapName.Get(), &mapCwd);
  if (known == EFI_OUT_OF_RESOURCES) return CdNoMemory();
  // An unknown mapping is not refused here. It goes on to SetCurDir, whose status then selects the
  // message.
  if (!EFI_ERROR(known)) {
    PoolPtr<CHAR16> target(FileCmdJoin(mapName.Get(), Path + colon + 2, TRUE));
    if (!target) {
      CommandMessage(Level2Group, STR_L2_NO_MEMORY);
      return SHELL_OUT_OF_RESOURCES;
    }
    UINT32 checked = CdDirectoryCheck(target.Get(), Path);
    if (checked != SHELL_SUCCESS) return checked;
  }
  // Apart from lack of memory, the status is judged only after the directory has been read back
  // and printed, so the mapping's directory is shown even when the change failed.
  EFI_STATUS status = ShellBinding.Shell->SetCurDir(mapName.Get(), Path + colon + 2);
  if (status == EFI_OUT_OF_RESOURCES) return CdNoMemory();
  const CHAR16 *shown = NULL;
  if (ShellCwdRead(mapName.Get(), &shown) == EFI_OUT_OF_RESOURCES) return CdNoMemory();
  CommandMessage(Level2Group, STR_L2_TEXT_LINE, shown);
  if (status == EFI_NOT_FOUND) {
    CommandMessage(Level2Group, STR_CD_NO_MAPPING);
    return SHELL_NOT_FOUND;
  }
  if (EFI_ERROR(status)) {
    CommandMessage(Level2Group, STR_CD_NOT_FOUND, Path);
    return SHELL_NOT_FOUND;
  }
  return SHELL_SUCCESS;
}

// A directory relative to the current one (or to its mapping's root).
CHAR16 *CdRelativePath(const CHAR16 *Path, UINT32 *Result) {
  PoolPtr<CHAR16> base(CdCurrentCopy(Result));
  if (!base) return NULL;
  // A leading backslash means the root of the current mapping. From fs0:\a\b, the path \c climbs
  // until no parent is left and then joins c to the root.
  if (Path[0] == u'\\') {
    while (PathToParent(base.Get())) {
    }
    ++Path;
  }
  CHAR16 *joined = FileCmdJoin(base.Get(), Path, FALSE);
  if (joined == NULL) {
    CommandMessage(Level2Group, STR_L2_NO_MEMORY);
    *Result = SHELL_OUT_OF_RESOURCES;
    return NULL;
  }
  // The string is normalized in place and passes to the caller, who releases it.
  return PathNormalize(joined);
}

}  // namespace

[[nodiscard]] UINT32 CommandCd(EFI_HANDLE, EFI_SYSTEM_TABLE *) {
  CommandParams params;
  UINT32 result = SHELL_SUCCESS;
  if (!FileCmdStart(EmptyParamTable, &params, &result)) return result;
  if (params.Has(u"-?")) return SHELL_SUCCESS;

  // Count includes the command word, so 2 means one path and 1 means that the current directory is
  // only shown.
  if (params.Count() > 2) {
    CommandMessage(Level2Group, STR_L2_TOO_MANY);
    return SHELL_INVALID_PARAMETER;
  }
  if (params.Count() == 1) {
    const CHAR16 *cwd = NULL;
    result = CdCwdRead(NULL, &cwd);
    if (result != SHELL_SUCCESS) return result;
    CommandMessage(Level2Group, STR_L2_TEXT_LINE, cwd);
    return SHELL_SUCCESS;
  }

  const CHAR16 *argument = params.Positional(1);
  // Normalizing edits the string, so it works on a copy and leaves the parameter as it was.
  PoolPtr<CHAR16> path(static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(argument), argument)));
  if (!path) {
    CommandMessage(Level2Group, STR_L2_NO_MEMORY);
    return SHELL_OUT_OF_RESOURCES;
  }
  PathNormalize(path.Get());

  PoolPtr<CHAR16> newPath;
  // The special forms are compared after normalizing, so other spellings that reduce to them are
  // caught as well.
  if (WStrCompare(path.Get(), u".") == 0) return SHELL_SUCCESS;
  if (WStrCompare(path.Get(), u"..") == 0) {
    // At the root there is no parent; the failed step up is ignored and the same directory is set
    // again.
    newPath.Reset(CdCurrentCopy(&result));
    if (!newPath) return result;
    (void)PathToParent(newPath.Get());
  } else if (WStrCompare(path.Get(), u"\\") == 0) {
    // Neither this form nor the parent form is probed, since both only shorten the current
    // directory.
    newPath.Reset(CdCurrentCopy(&result));
    if (!newPath) return result;
    while (PathToParent(newPath.Get())) {
    }
  } else if (WStrFind(path.Get(), u":") != NULL) {
    // Returns before the SetCurDir call below, which acts on the current mapping.
    return CdOnMapping(path.Get());
  } else {
    newPath.Reset(CdRelativePath(path.Get(), &result));
    if (!newPath) return result;
    // The full path is what gets opened, but the messages name the path as the user gave it.
    result = CdDirectoryCheck(newPath.Get(), path.Get());
    if (result != SHELL_SUCCESS) return result;
  }

  // Only newPath reaches this call; every branch that could not build one has already returned.
  EFI_STATUS status = ShellBinding.Shell->SetCurDir(NULL, newPath.Get());
  if (status == EFI_OUT_OF_RESOURCES) return CdNoMemory();
  if (status == EFI_NOT_FOUND) {
    CommandMessage(Level2Group, STR_CD_NO_MAPPING);
    return SHELL_NOT_FOUND;
  }
  if (EFI_ERROR(status)) {
    CommandMessage(Level2Group, STR_CD_NOT_FOUND, path.Get());
    return SHELL_NOT_FOUND;
  }
  return SHELL_SUCCESS;
}
