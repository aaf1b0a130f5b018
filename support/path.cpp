#include "support/path.h"

#include "support/binding.h"
#include "support/env.h"
#include "utility/pool.h"
#include "utility/status.h"
#include "utility/string.h"

namespace {

// The handle stands for a directory (info that cannot be read: not one).
BOOLEAN HandleIsDirectory(SHELL_FILE_HANDLE Handle) {
  EFI_FILE_INFO *info = ShellHandleInfoGet(Handle);
  if (info == NULL) return FALSE;
  BOOLEAN directory = (info->Attribute & EFI_FILE_DIRECTORY) != 0;
  PoolRelease(info);
  return directory;
}

BOOLEAN CandidateCounts(const CHAR16 *Name) {
  ShellHandleGuard handle;
  if (EFI_ERROR(ShellHandleOpen(Name, handle.Receive(), EFI_FILE_MODE_READ, 0))) return FALSE;
  return !HandleIsDirectory(handle.Get());
}

CHAR16 *CopyText(const CHAR16 *Text) { return static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(Text), Text)); }

// Name under every ";"-entry of PathList, in a buffer of the list's size plus
// the name's and a separator.
CHAR16 *LocateAlongPath(const CHAR16 *PathList, const CHAR16 *Name) {
  UINTN size = WStrBytes(PathList) + 2 + WStrBytes(Name);
  auto *candidate = static_cast<CHAR16 *>(PoolAllocCleared(size));
  if (candidate == NULL) return NULL;
  const CHAR16 *tail = Name[0] == u'\\' ? Name + 1 : Name;
  CHAR16 *found = NULL;
  for (const CHAR16 *entry = PathList; *entry != 0 && found == NULL;) {
    UINTN length = 0;
    while (entry[length] != 0 && entry[length] != u';') ++length;
    candidate[0] = 0;
    WStrAppendN(candidate, entry, length);
    if (length == 0 || entry[length - 1] != u'\\') WStrAppend(candidate, u"\\");
    WStrAppend(candidate, tail);
    if (CandidateCounts(candidate)) found = CopyText(candidate);
    entry += length;
    if (*entry == u';') ++entry;
  }
  PoolRelease(candidate);
  return found;
}

BOOLEAN IsDots(const CHAR16 *Text, UINTN Length, UINTN Dots) {
  if (Length != Dots) return FALSE;
  for (UINTN i = 0; i < Length; ++i)
    if (Text[i] != u'.') return FALSE;
  return TRUE;
}

// Where the last element of Path[Body, Write) begins.
UINTN LastElementStart(const CHAR16 *Path, UINTN Body, UINTN Write) {
  while (Write > Body && Path[Write - 1] != u'\\') --Write;
  return Write;
}

}  // namespace

CHAR16 *ShellLocateFile(const CHAR16 *Name) {
  if (Name == NULL) return NULL;
  if (CandidateCounts(Name)) return CopyText(Name);

  const CHAR16 *cwd = ShellEnvGet(u"cwd");
  if (cwd != NULL) {
    auto *candidate = static_cast<CHAR16 *>(PoolAllocCleared(WStrBytes(cwd) + WStrBytes(Name)));
    if (candidate == NULL) return NULL;
    WStrCopy(candidate, cwd);
    WStrAppend(candidate, Name);
    if (CandidateCounts(candidate)) return candidate;
    PoolRelease(candidate);
  }

  const CHAR16 *path = ShellEnvGet(u"path");
  if (path == NULL) return NULL;
  return LocateAlongPath(path, Name);
}

CHAR16 *ShellLocateFileWithExtensions(const CHAR16 *Name, const CHAR16 *Extensions) {
  if (Name == NULL) return NULL;
  CHAR16 *found = ShellLocateFile(Name);
  if (found != NULL || Extensions == NULL) return found;
  auto *candidate = static_cast<CHAR16 *>(PoolAllocCleared(WStrBytes(Name) + WStrBytes(Extensions)));
  if (candidate == NULL) return NULL;
  for (const CHAR16 *ext = Extensions; *ext != 0 && found == NULL;) {
    UINTN length = 0;
    while (ext[length] != 0 && ext[length] != u';') ++length;
    WStrCopy(candidate, Name);
    WStrAppendN(candidate, ext, length);
    found = ShellLocateFile(candidate);
    ext += length;
    if (*ext == u';') ++ext;
  }
  PoolRelease(candidate);
  return found;
}

[[nodiscard]] EFI_STATUS ShellDirProbe(const CHAR16 *Path) {
  if (Path == NULL) return EFI_INVALID_PARAMETER;
  ShellHandleGuard handle;
  EFI_STATUS status = ShellHandleOpen(Path, handle.Receive(), EFI_FILE_MODE_READ, 0);
  if (!EFI_ERROR(status)) return HandleIsDirectory(handle.Get()) ? EFI_SUCCESS : EFI_NOT_FOUND;
  if (ShellBinding.Shell == NULL) return status;

  // The root of a mapping counts even when its volume cannot be opened; only
  // "fs0:" and "fs0:\" name one ("fs0:x" is a file name).
  PoolPtr<CHAR16> copy(CopyText(Path));
  if (!copy) return EFI_OUT_OF_RESOURCES;
  CHAR16 *colon = copy.Get();
  while (*colon != 0 && *colon != u':') ++colon;
  BOOLEAN rootForm = *colon == u':' && (colon[1] == 0 || (colon[1] == u'\\' && colon[2] == 0));
  if (rootForm) {
    colon[1] = 0;
    if (ShellBinding.Shell->GetDevicePathFromMap(copy.Get()) != NULL) status = EFI_SUCCESS;
  }
  return status;
}

[[nodiscard]] EFI_STATUS ShellFileProbe(const CHAR16 *Path) {
  if (Path == NULL) return EFI_INVALID_PARAMETER;
  ShellHandleGuard handle;
  RETURN_IF_ERROR(ShellHandleOpen(Path, handle.Receive(), EFI_FILE_MODE_READ, 0));
  return HandleIsDirectory(handle.Get()) ? EFI_NOT_FOUND : EFI_SUCCESS;
}

[[nodiscard]] EFI_STATUS ShellFileProbeWithSearch(const CHAR16 *Path) {
  EFI_STATUS status = ShellFileProbe(Path);
  if (!EFI_ERROR(status)) return status;
  CHAR16 *found = ShellLocateFile(Path);
  if (found == NULL) return EFI_NOT_FOUND;
  status = ShellFileProbe(found);
  PoolRelease(found);
  return status;
}

BOOLEAN PathToParent(CHAR16 *Path) {
  CHAR16 *cut = NULL;
  for (CHAR16 *p = Path; *p != 0; ++p)
    if (*p == u'\\' && p[1] != 0) cut = p;
  if (cut == NULL) return FALSE;
  cut[1] = 0;
  return TRUE;
}

CHAR16 *PathNormalize(CHAR16 *Path) {
  if (Path == NULL) return NULL;
  for (CHAR16 *p = Path; *p != 0; ++p)
    if (*p == u'/') *p = u'\\';

  // The mapping name and a leading "\" stay; a path with either is rooted,
  // so a ".." at its top stays there. Every other path is relative: a ".."
  // it cannot resolve is kept for the directory it is joined to later.
  UINTN read = 0;
  while (Path[read] != 0 && Path[read] != u':') ++read;
  BOOLEAN rooted = Path[read] == u':';
  read = rooted ? read + 1 : 0;
  UINTN write = read;
  if (Path[read] == u'\\') {
    rooted = TRUE;
    Path[write++] = u'\\';
    while (Path[read] == u'\\') ++read;
  }
  const UINTN body = write;
  BOOLEAN trailing = FALSE;
  // The elements are copied forward over the text already read.
  while (Path[read] != 0) {
    UINTN start = read;
    while (Path[read] != 0 && Path[read] != u'\\') ++read;
    UINTN length = read - start;
    trailing = Path[read] == u'\\';
    while (Path[read] == u'\\') ++read;
    UINTN last = LastElementStart(Path, body, write);
    // A step that is resolved leaves the path ending in a directory ("a\b\.." gives "a\").
    if (IsDots(Path + start, length, 1)) {
      // Only a relative path's leading "." stays (".\x" names the current directory's x).
      if (rooted || write != body) {
        trailing = TRUE;
        continue;
      }
    } else if (IsDots(Path + start, length, 2)) {
      BOOLEAN named = write > body && !IsDots(Path + last, write - last, 2);
      if (named || (write == body && rooted)) {
        // A leading "." becomes the "..": the step goes up from the current directory.
        BOOLEAN dot = named && IsDots(Path + last, write - last, 1);
        write = last > body ? last - 1 : body;
        if (!dot) {
          trailing = TRUE;
          continue;
        }
      }
    }
    if (write > body) Path[write++] = u'\\';
    for (UINTN i = 0; i < length; ++i) Path[write++] = Path[start + i];
  }
  if (trailing && write > body) Path[write++] = u'\\';
  Path[write] = 0;
  return Path;
}
