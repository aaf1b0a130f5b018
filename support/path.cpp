#include "support/path.h"

#include "support/binding.h"
#include "support/env.h"
#include "utility/file.h"
#include "utility/pool.h"
#include "utility/status.h"
#include "utility/string.h"

namespace {

// EFI_SUCCESS when the handle stands for a directory, EFI_NOT_FOUND when not
// (or its information cannot be read), EFI_OUT_OF_RESOURCES when there was no
// memory to read it: that says nothing about the file.
[[nodiscard]] EFI_STATUS HandleDirectoryCheck(SHELL_FILE_HANDLE Handle) {
  EFI_FILE_INFO *info = NULL;
  EFI_STATUS status = FileInfoRead(Handle, &info);
  if (status == EFI_OUT_OF_RESOURCES) return status;
  if (EFI_ERROR(status)) return EFI_NOT_FOUND;
  BOOLEAN directory = (info->Attribute & EFI_FILE_DIRECTORY) != 0;
  PoolRelease(info);
  return directory ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// EFI_SUCCESS when Name opens for reading and is no directory, EFI_NOT_FOUND
// when it does not count, EFI_OUT_OF_RESOURCES when that could not be told.
[[nodiscard]] EFI_STATUS CandidateCheck(const CHAR16 *Name) {
  ShellHandleGuard handle;
  EFI_STATUS status = ShellHandleOpen(Name, handle.Receive(), EFI_FILE_MODE_READ, 0);
  if (status == EFI_OUT_OF_RESOURCES) return status;
  if (EFI_ERROR(status)) return EFI_NOT_FOUND;
  status = HandleDirectoryCheck(handle.Get());
  if (status == EFI_OUT_OF_RESOURCES) return status;
  if (!EFI_ERROR(status)) return EFI_NOT_FOUND;
  return EFI_SUCCESS;
}

CHAR16 *CopyText(const CHAR16 *Text) { return static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(Text), Text)); }

// Takes Candidate as the answer when it counts.
[[nodiscard]] EFI_STATUS CandidateTake(const CHAR16 *Candidate, CHAR16 **Found) {
  RETURN_IF_ERROR(CandidateCheck(Candidate));
  *Found = CopyText(Candidate);
  return *Found == NULL ? EFI_OUT_OF_RESOURCES : EFI_SUCCESS;
}

// Name under every ";"-entry of PathList, in a buffer of the list's size plus
// the name's and a separator.
[[nodiscard]] EFI_STATUS LocateAlongPath(const CHAR16 *PathList, const CHAR16 *Name, CHAR16 **Found) {
  UINTN size = WStrBytes(PathList) + 2 + WStrBytes(Name);
  PoolPtr<CHAR16> candidate(static_cast<CHAR16 *>(PoolAllocCleared(size)));
  if (!candidate) return EFI_OUT_OF_RESOURCES;
  const CHAR16 *tail = Name[0] == u'\\' ? Name + 1 : Name;
  for (const CHAR16 *entry = PathList; *entry != 0;) {
    UINTN length = 0;
    while (entry[length] != 0 && entry[length] != u';') ++length;
    candidate[0] = 0;
    WStrAppendN(candidate.Get(), entry, length);
    if (length == 0 || entry[length - 1] != u'\\') WStrAppend(candidate.Get(), u"\\");
    WStrAppend(candidate.Get(), tail);
    EFI_STATUS status = CandidateTake(candidate.Get(), Found);
    if (status != EFI_NOT_FOUND) return status;
    entry += length;
    if (*entry == u';') ++entry;
  }
  return EFI_NOT_FOUND;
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

[[nodiscard]] EFI_STATUS ShellFileLocate(const CHAR16 *Name, CHAR16 **Found) {
  if (Name == NULL || Found == NULL) return EFI_INVALID_PARAMETER;
  *Found = NULL;
  EFI_STATUS status = CandidateTake(Name, Found);
  if (status != EFI_NOT_FOUND) return status;

  const CHAR16 *cwd = NULL;
  status = ShellEnvRead(u"cwd", &cwd);
  if (status == EFI_OUT_OF_RESOURCES) return status;
  if (cwd != NULL) {
    PoolPtr<CHAR16> candidate(static_cast<CHAR16 *>(PoolAllocCleared(WStrBytes(cwd) + WStrBytes(Name))));
    if (!candidate) return EFI_OUT_OF_RESOURCES;
    WStrCopy(candidate.Get(), cwd);
    WStrAppend(candidate.Get(), Name);
    status = CandidateCheck(candidate.Get());
    if (status != EFI_NOT_FOUND) {
      if (!EFI_ERROR(status)) *Found = candidate.Release();
      return status;
    }
  }

  const CHAR16 *path = NULL;
  status = ShellEnvRead(u"path", &path);
  if (path == NULL) return status == EFI_OUT_OF_RESOURCES ? status : EFI_NOT_FOUND;
  return LocateAlongPath(path, Name, Found);
}

[[nodiscard]] EFI_STATUS ShellFileLocateWithExtensions(const CHAR16 *Name, const CHAR16 *Extensions, CHAR16 **Found) {
  EFI_STATUS status = ShellFileLocate(Name, Found);
  if (status != EFI_NOT_FOUND || Extensions == NULL) return status;
  PoolPtr<CHAR16> candidate(static_cast<CHAR16 *>(PoolAllocCleared(WStrBytes(Name) + WStrBytes(Extensions))));
  if (!candidate) return EFI_OUT_OF_RESOURCES;
  for (const CHAR16 *ext = Extensions; *ext != 0;) {
    UINTN length = 0;
    while (ext[length] != 0 && ext[length] != u';') ++length;
    WStrCopy(candidate.Get(), Name);
    WStrAppendN(candidate.Get(), ext, length);
    status = ShellFileLocate(candidate.Get(), Found);
    if (status != EFI_NOT_FOUND) return status;
    ext += length;
    if (*ext == u';') ++ext;
  }
  return EFI_NOT_FOUND;
}

CHAR16 *ShellLocateFile(const CHAR16 *Name) {
  CHAR16 *found = NULL;
  return EFI_ERROR(ShellFileLocate(Name, &found)) ? NULL : found;
}

CHAR16 *ShellLocateFileWithExtensions(const CHAR16 *Name, const CHAR16 *Extensions) {
  CHAR16 *found = NULL;
  return EFI_ERROR(ShellFileLocateWithExtensions(Name, Extensions, &found)) ? NULL : found;
}

[[nodiscard]] EFI_STATUS ShellDirProbe(const CHAR16 *Path) {
  if (Path == NULL) return EFI_INVALID_PARAMETER;
  ShellHandleGuard handle;
  EFI_STATUS status = ShellHandleOpen(Path, handle.Receive(), EFI_FILE_MODE_READ, 0);
  if (!EFI_ERROR(status)) return HandleDirectoryCheck(handle.Get());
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
  EFI_STATUS directory = HandleDirectoryCheck(handle.Get());
  if (directory == EFI_OUT_OF_RESOURCES) return directory;
  return EFI_ERROR(directory) ? EFI_SUCCESS : EFI_NOT_FOUND;
}

[[nodiscard]] EFI_STATUS ShellFileProbeWithSearch(const CHAR16 *Path) {
  EFI_STATUS status = ShellFileProbe(Path);
  if (!EFI_ERROR(status)) return status;
  CHAR16 *found = NULL;
  RETURN_IF_ERROR(ShellFileLocate(Path, &found));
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
