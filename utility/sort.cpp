#include "utility/sort.h"

#include "uefi/uefi.h"
#include "utility/device_path.h"
#include "utility/library.h"
#include "utility/memory.h"
#include "utility/pool.h"
#include "utility/string.h"

namespace {

// Found on first use and kept.
EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *PathToText = NULL;
EFI_UNICODE_COLLATION2_PROTOCOL *Collation = NULL;

template <typename T>
T *LocateOnce(T *&Cache, const EFI_GUID &Guid) {
  if (Cache == NULL && LibBootServices != NULL) {
    VOID *interface = NULL;
    if (!EFI_ERROR(LibBootServices->LocateProtocol(&Guid, NULL, &interface))) Cache = static_cast<T *>(interface);
  }
  return Cache;
}

UINT8 *ElementAt(VOID *Buffer, UINTN Index, UINTN ElementSize) {
  return static_cast<UINT8 *>(Buffer) + Index * ElementSize;
}

VOID Exchange(UINT8 *A, UINT8 *B, UINTN ElementSize, VOID *Scratch) {
  // Swapping an element with itself changes nothing.
  if (A == B) return;
  MemCopyBytes(Scratch, A, ElementSize);
  MemCopyBytes(A, B, ElementSize);
  MemCopyBytes(B, Scratch, ElementSize);
}

// Partitions Count elements around the last one; returns the pivot's new index.
UINTN Partition(VOID *Buffer, UINTN Count, UINTN ElementSize, SortCompare Compare, VOID *Scratch) {
  UINT8 *pivot = ElementAt(Buffer, Count - 1, ElementSize);
  UINTN boundary = 0;
  for (UINTN j = 0; j + 1 < Count; ++j) {
    UINT8 *element = ElementAt(Buffer, j, ElementSize);
    if (Compare(element, pivot) <= 0) {
      Exchange(ElementAt(Buffer, boundary, ElementSize), element, ElementSize, Scratch);
      ++boundary;
    }
  }
  Exchange(pivot, ElementAt(Buffer, boundary, ElementSize), ElementSize, Scratch);
  return boundary;
}

// Case-insensitive order of ASCII letters, for a firmware without collation.
INTN CompareIgnoringCase(const CHAR16 *A, const CHAR16 *B) {
  while (*A != 0 && WCharUpper(*A) == WCharUpper(*B)) {
    ++A;
    ++B;
  }
  return (INTN)WCharUpper(*A) - (INTN)WCharUpper(*B);
}

INTN CollateText(const CHAR16 *A, const CHAR16 *B) {
  EFI_UNICODE_COLLATION2_PROTOCOL *collation = LocateOnce(Collation, EFI_UNICODE_COLLATION_PROTOCOL2_GUID);
  if (collation == NULL) return CompareIgnoringCase(A, B);
  return collation->StriColl(collation, A, B);
}

// Byte order of two paths, for a firmware that cannot turn paths into text.
INTN CompareBytes(const EFI_DEVICE_PATH_PROTOCOL *A, const EFI_DEVICE_PATH_PROTOCOL *B) {
  const UINTN sizeA = DpTotalSize(A);
  const UINTN sizeB = DpTotalSize(B);
  const INTN order = MemCompareBytes(A, B, sizeA < sizeB ? sizeA : sizeB);
  if (order != 0) return order;
  return sizeA < sizeB ? -1 : (sizeA > sizeB ? 1 : 0);
}

}  // namespace

VOID QuickSortRange(VOID *Buffer, UINTN Count, UINTN ElementSize, SortCompare Compare, VOID *Scratch) {
  if (ElementSize == 0) return;
  // Recurse into the smaller part and go round for the larger one, so sorted
  // input costs time but no stack. The parts are disjoint: the order in which
  // they are sorted does not change the result.
  while (Count >= 2) {
    const UINTN pivot = Partition(Buffer, Count, ElementSize, Compare, Scratch);
    const UINTN before = pivot;
    const UINTN after = Count - pivot - 1;
    VOID *afterStart = ElementAt(Buffer, pivot + 1, ElementSize);
    if (before <= after) {
      QuickSortRange(Buffer, before, ElementSize, Compare, Scratch);
      Buffer = afterStart;
      Count = after;
    } else {
      QuickSortRange(afterStart, after, ElementSize, Compare, Scratch);
      Count = before;
    }
  }
}

VOID SortElements(VOID *Buffer, UINTN Count, UINTN ElementSize, SortCompare Compare) {
  if (Count < 2 || ElementSize == 0) return;
  VOID *scratch = PoolAllocCleared(ElementSize);
  if (scratch == NULL) return;
  QuickSortRange(Buffer, Count, ElementSize, Compare, scratch);
  PoolRelease(scratch);
}

INTN DpPtrCompareText(const VOID *A, const VOID *B) {
  auto *pathA = *static_cast<EFI_DEVICE_PATH_PROTOCOL *const *>(A);
  auto *pathB = *static_cast<EFI_DEVICE_PATH_PROTOCOL *const *>(B);
  if (pathA == NULL) return pathB == NULL ? 0 : -1;
  if (pathB == NULL) return 1;

  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *toText = LocateOnce(PathToText, EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID);
  if (toText == NULL) return CompareBytes(pathA, pathB);

  PoolPtr<CHAR16> textA(toText->ConvertDevicePathToText(pathA, FALSE, FALSE));
  PoolPtr<CHAR16> textB(toText->ConvertDevicePathToText(pathB, FALSE, FALSE));
  // A path without text sorts like a NULL path.
  if (!textA) return !textB ? 0 : -1;
  if (!textB) return 1;
  return CollateText(textA.Get(), textB.Get());
}

INTN WStrPtrCollate(const VOID *A, const VOID *B) {
  return CollateText(*static_cast<const CHAR16 *const *>(A), *static_cast<const CHAR16 *const *>(B));
}

INTN WStrPtrCompare(const VOID *A, const VOID *B) {
  return WStrCompare(*static_cast<const CHAR16 *const *>(A), *static_cast<const CHAR16 *const *>(B));
}

VOID SortProtocolsForget() {
  PathToText = NULL;
  Collation = NULL;
}
