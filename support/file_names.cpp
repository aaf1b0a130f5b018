// Name and path tests the file commands share.

#include "support/file_names.h"
#include "support/binding.h"
#include "support/env.h"
#include "support/path.h"
#include "support/text.h"
#include "utility/pool.h"
#include "utility/string.h"

// Turns paths into absolute form, checks their parent directories and answers small questions
// about names. A path without a mapping is set against the shell's current directory;
// PathResolvedCopy starts from that result and then trims each part, so that two spellings can be
// compared. PathParentsVerify works on its own copy and opens the directories from the outermost
// inwards. The two path builders return pool strings that the caller must free.
CHAR16 *PathMakeAbsolute(const CHAR16 *Path) {
  CHAR16 *result = NULL;
  UINTN size = 0;
  if (!PathHasColon(Path)) {
    const CHAR16 *cwd = NULL;
    // A current directory that could not be read is not a missing one.
    if (ShellCwdRead(NULL, &cwd) == EFI_OUT_OF_RESOURCES) return NULL;
    if (cwd != NULL) {
      if (WStrGrowAppend(&result, &size, cwd, 0) == NULL) return NULL;
      if (Path[0] == u'\\') {
        // A leading backslash means the root of the current mapping, so the current directory's
        // own elements are removed before the path is appended.
        while (PathToParent(result)) {
        }
        ++Path;
      }
    }
  }
  if (WStrGrowAppend(&result, &size, Path, 0) == NULL) {
    if (result != NULL) PoolRelease(result);
    return NULL;
  }
  if (result == NULL) {
    // An empty path without a current directory.
    result = static_cast<CHAR16 *>(PoolAllocCleared(sizeof(CHAR16)));
    if (result == NULL) return NULL;
  }
  PathNormalize(result);
  UINTN length = WStrLength(result);
  while (length > 0 && result[length - 1] == u'*') result[--length] = 0;
  return result;
}

CHAR16 *PathResolvedCopy(const CHAR16 *Path) {
  if (Path == NULL) return NULL;
  CHAR16 *copy = PathHasColon(Path) ? static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(Path), Path)) : PathMakeAbsolute(Path);
  if (copy == NULL) return NULL;
  // The copy is rewritten in place, which works because parts only shrink and write never passes
  // read: "FS0:\a. \b" becomes "FS0:\a\b".
  UINTN write = 0;
  for (UINTN read = 0; copy[read] != 0;) {
    UINTN start = read;
    while (copy[read] != 0 && copy[read] != u'\\' && copy[read] != u'/' && copy[read] != u':') ++read;
    UINTN end = read;
    // Trimming dots would erase "." and "..", so these are left whole for PathNormalize.
    BOOLEAN step = (end - start == 1 && copy[start] == u'.') ||
                   (end - start == 2 && copy[start] == u'.' && copy[start + 1] == u'.');
    while (!step && end > start && (copy[end - 1] == u' ' || copy[end - 1] == u'.')) --end;
    // A part of blanks and dots alone never opens; it stays as written.
    if (end == start) end = read;
    for (UINTN i = start; i < end; ++i) copy[write++] = copy[i];
    if (copy[read] != 0) copy[write++] = copy[read++];
  }
  copy[write] = 0;
  PathNormalize(copy);
  UINTN length = WStrLength(copy);
  // The root keeps its backslash: "FS0:\" stays as it is, while "FS0:\a\" loses the last one.
  if (length > 1 && copy[length - 1] == u'\\' && copy[length - 2] != u':') copy[length - 1] = 0;
  return copy;
}

EFI_STATUS PathParentsVerify(const CHAR16 *Path) {
  PoolPtr<CHAR16> parent(static_cast<CHAR16 *>(PoolDuplicate(WStrBytes(Path), Path)));
  if (!parent) return EFI_OUT_OF_RESOURCES;
  UINTN length = WStrLength(parent.Get());
  while (length > 0 && parent[length - 1] != u'\\') parent[--length] = 0;
  if (length > 0) parent[--length] = 0;
  if (length == 0) return EFI_SUCCESS;

  // The recursion checks outer directories first. For "FS0:\a\b" it goes down to "FS0:", which
  // holds no backslash and ends it; then only "FS0:\a" is opened.
  EFI_STATUS status = PathParentsVerify(parent.Get());
  if (!EFI_ERROR(status) && parent[length - 1] != u':') {
    SHELL_FILE_HANDLE handle = NULL;
    status = ShellHandleOpen(parent.Get(), &handle, EFI_FILE_MODE_READ, 0);
    // Opened only to prove it exists; a read-only handle has nothing to flush.
    if (!EFI_ERROR(status) && handle != NULL) (void)ShellHandleClose(&handle);
  }
  return status;
}

BOOLEAN PathIsDotEntry(const CHAR16 *Name) {
  return Name != NULL && (WStrCompare(Name, u".") == 0 || WStrCompare(Name, u"..") == 0);
}

BOOLEAN PathHasColon(const CHAR16 *Path) {
  for (const CHAR16 *c = Path; c != NULL && *c != 0; ++c)
    if (*c == u':') return TRUE;
  return FALSE;
}

CHAR16 *WStrFirstMismatchNoCase(const CHAR16 *A, const CHAR16 *B, UINTN Count) {
  for (UINTN i = 0; i < Count; ++i)
    if (WCharUpper(A[i]) != WCharUpper(B[i])) return const_cast<CHAR16 *>(&A[i]);
  return NULL;
}
