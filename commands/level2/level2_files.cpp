// Helpers shared by the file, directory and variable commands of the level-2
// group: the start of every handler, status mapping and path joining.

#include "commands/level2/level2_files.h"
#include "strings/level2_strings.h"
#include "support/binding.h"
#include "support/file_names.h"
#include "support/registry.h"
#include "utility/device_path.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/string.h"

BOOLEAN FileCmdStart(const ParamTableRow *Table, CommandParams *Params, UINT32 *Result) {
  if (!CommandStart(Level2Group, Table, FALSE, Params, Result)) return FALSE;
  // Every handler below works through the bound shell protocol.
  if (ShellBinding.Shell == NULL) {
    *Result = SHELL_UNSUPPORTED;
    return FALSE;
  }
  return TRUE;
}

[[nodiscard]] UINT32 FileCmdShellStatus(EFI_STATUS Status) { return (UINT32)Status & 0x7FFFFFFFu; }

[[nodiscard]] UINT32 FileCmdNoMemory() {
  CommandMessage(Level2Group, STR_L2_NO_MEMORY);
  return SHELL_OUT_OF_RESOURCES;
}

BOOLEAN FileCmdSameName(const CHAR16 *A, const CHAR16 *B) { return RegistryNameCompare(A, B) == 0; }

BOOLEAN FileCmdHasPrefix(const CHAR16 *Text, const CHAR16 *Prefix) {
  UINTN length = WStrLength(Prefix);
  if (WStrLength(Text) < length) return FALSE;
  PoolPtr<CHAR16> head(static_cast<CHAR16 *>(PoolAllocCleared((length + 1) * sizeof(CHAR16))));
  if (!head) return FALSE;
  for (UINTN i = 0; i < length; ++i) head[i] = Text[i];
  return FileCmdSameName(head.Get(), Prefix);
}

CHAR16 *FileCmdJoin(const CHAR16 *A, const CHAR16 *B, BOOLEAN OneSeparator) {
  UINTN aLength = WStrLength(A);
  if (OneSeparator) {
    while (aLength > 0 && A[aLength - 1] == u'\\') --aLength;
    while (B[0] == u'\\') ++B;
  }
  UINTN bLength = WStrLength(B);
  UINTN total = aLength + (OneSeparator ? 1 : 0) + bLength;
  auto *result = static_cast<CHAR16 *>(PoolAllocCleared((total + 1) * sizeof(CHAR16)));
  if (result == NULL) return NULL;
  UINTN at = 0;
  for (UINTN i = 0; i < aLength; ++i) result[at++] = A[i];
  if (OneSeparator) result[at++] = u'\\';
  for (UINTN i = 0; i < bLength; ++i) result[at++] = B[i];
  return result;
}

CHAR16 *FileCmdMappingRoot(const CHAR16 *Path) {
  if (Path == NULL) return NULL;
  UINTN colon = 0;
  while (Path[colon] != 0 && Path[colon] != u':') ++colon;
  if (Path[colon] != u':') return NULL;
  auto *root = static_cast<CHAR16 *>(PoolAllocCleared((colon + 3) * sizeof(CHAR16)));
  if (root == NULL) return NULL;
  for (UINTN i = 0; i <= colon; ++i) root[i] = Path[i];
  root[colon + 1] = u'\\';
  return root;
}

namespace {

// The device path of the volume a full name lies on (NULL without one), and
// where the path on that volume begins.
const EFI_DEVICE_PATH_PROTOCOL *FileCmdVolumeOf(const CHAR16 *Path, const CHAR16 **Rest) {
  PoolPtr<CHAR16> root(FileCmdMappingRoot(Path));
  if (!root) return NULL;
  UINTN length = WStrLength(root.Get());
  root[length - 1] = 0;
  *Rest = Path + length - 1;
  return ShellBinding.Shell->GetDevicePathFromMap(root.Get());
}

}  // namespace

BOOLEAN FileCmdSameVolume(const CHAR16 *A, const CHAR16 *B, const CHAR16 **RestA, const CHAR16 **RestB) {
  if (ShellBinding.Shell == NULL || ShellBinding.Shell->GetDevicePathFromMap == NULL) return FALSE;
  const EFI_DEVICE_PATH_PROTOCOL *volumeA = FileCmdVolumeOf(A, RestA);
  const EFI_DEVICE_PATH_PROTOCOL *volumeB = FileCmdVolumeOf(B, RestB);
  if (volumeA == NULL || volumeB == NULL) return FALSE;
  UINTN size = DpTotalSize(volumeA);
  return size == DpTotalSize(volumeB) && MemCompareBytes(volumeA, volumeB, size) == 0;
}

namespace {

BOOLEAN FileCmdPlaceTest(const CHAR16 *Inner, const CHAR16 *Outer, BOOLEAN Below) {
  PoolPtr<CHAR16> inner(PathResolvedCopy(Inner));
  PoolPtr<CHAR16> outer(PathResolvedCopy(Outer));
  // Without memory the names cannot be told apart: taken as one file, nothing is overwritten.
  if (!inner || !outer) return TRUE;
  const CHAR16 *innerRest = NULL, *outerRest = NULL;
  if (!FileCmdSameVolume(inner.Get(), outer.Get(), &innerRest, &outerRest)) {
    // No volume behind a name: the mapping names are compared as text.
    innerRest = inner.Get();
    outerRest = outer.Get();
  }
  if (!Below) return FileCmdSameName(innerRest, outerRest);
  if (!FileCmdHasPrefix(innerRest, outerRest)) return FALSE;
  UINTN length = WStrLength(outerRest);
  CHAR16 next = innerRest[length];
  return next == 0 || next == u'\\' || (length > 0 && outerRest[length - 1] == u'\\');
}

}  // namespace

BOOLEAN FileCmdSameFile(const CHAR16 *A, const CHAR16 *B) { return FileCmdPlaceTest(A, B, FALSE); }

BOOLEAN FileCmdInside(const CHAR16 *Inner, const CHAR16 *Outer) { return FileCmdPlaceTest(Inner, Outer, TRUE); }
