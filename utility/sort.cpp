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

INTN DpCompareTextKept(const EFI_DEVICE_PATH_PROTOCOL *A, CHAR16 **TextA, const EFI_DEVICE_PATH_PROTOCOL *B,
                       CHAR16 **TextB) {
  if (A == NULL) return B == NULL ? 0 : -1;
  if (B == NULL) return 1;

  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *toText = LocateOnce(PathToText, EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID);
  if (toText == NULL) return CompareBytes(A, B);
  // The same bytes are the same text: no texts to make (a mapping's names are
  // looked up this way at every open of a volume's root).
  if (CompareBytes(A, B) == 0) return 0;

  if (*TextA == NULL) *TextA = toText->ConvertDevicePathToText(A, FALSE, FALSE);
  if (*TextB == NULL) *TextB = toText->ConvertDevicePathToText(B, FALSE, FALSE);
  // Without the memory for both texts the bytes decide: a path still equals itself.
  if (*TextA == NULL || *TextB == NULL) return CompareBytes(A, B);
  return CollateText(*TextA, *TextB);
}

INTN DpPtrCompareText(const VOID *A, const VOID *B) {
  CHAR16 *textA = NULL;
  CHAR16 *textB = NULL;
  const INTN order = DpCompareTextKept(*static_cast<EFI_DEVICE_PATH_PROTOCOL *const *>(A), &textA,
                                       *static_cast<EFI_DEVICE_PATH_PROTOCOL *const *>(B), &textB);
  if (textA != NULL) PoolRelease(textA);
  if (textB != NULL) PoolRelease(textB);
  return order;
}

namespace {

// A path with its text, sorted by the text.
struct TextKeyedPath {
  CHAR16 *Text;
  EFI_DEVICE_PATH_PROTOCOL *Path;
};

INTN TextKeyCollate(const VOID *A, const VOID *B) {
  const auto *a = static_cast<const TextKeyedPath *>(A);
  const auto *b = static_cast<const TextKeyedPath *>(B);
  if (a->Path == NULL) return b->Path == NULL ? 0 : -1;
  if (b->Path == NULL) return 1;
  return CollateText(a->Text, b->Text);
}

}  // namespace

[[nodiscard]] EFI_STATUS DpSortByTextKept(EFI_DEVICE_PATH_PROTOCOL **Paths, CHAR16 **Texts, UINTN Count) {
  if (Count < 2) return EFI_SUCCESS;
  if (Paths == NULL) return EFI_INVALID_PARAMETER;
  EFI_DEVICE_PATH_TO_TEXT_PROTOCOL *toText = LocateOnce(PathToText, EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID);
  // The swaps go through the stack: a sort without scratch memory would leave the order as it was.
  if (toText == NULL) {
    EFI_DEVICE_PATH_PROTOCOL *scratch = NULL;
    QuickSortRange(Paths, Count, sizeof(VOID *), DpPtrCompareText, &scratch);
    return EFI_SUCCESS;
  }
  // Each text made once, before the sort: one that cannot be made fails it,
  // instead of ordering the paths by what happened to fit.
  PoolPtr<TextKeyedPath> keys(static_cast<TextKeyedPath *>(PoolAllocCleared(Count * sizeof(TextKeyedPath))));
  if (!keys) return EFI_OUT_OF_RESOURCES;
  EFI_STATUS status = EFI_SUCCESS;
  for (UINTN index = 0; index < Count; index++) {
    keys[index].Path = Paths[index];
    keys[index].Text = Texts != NULL ? Texts[index] : NULL;
    if (Paths[index] == NULL || keys[index].Text != NULL || EFI_ERROR(status)) continue;
    keys[index].Text = toText->ConvertDevicePathToText(Paths[index], FALSE, FALSE);
    if (keys[index].Text == NULL) status = EFI_OUT_OF_RESOURCES;
  }
  if (!EFI_ERROR(status)) {
    TextKeyedPath scratch = {};
    QuickSortRange(keys.Get(), Count, sizeof(TextKeyedPath), TextKeyCollate, &scratch);
    for (UINTN index = 0; index < Count; index++) Paths[index] = keys[index].Path;
  }
  // The texts follow their paths, or are freed when nobody keeps them.
  for (UINTN index = 0; index < Count; index++) {
    if (Texts != NULL)
      Texts[index] = keys[index].Text;
    else if (keys[index].Text != NULL)
      PoolRelease(keys[index].Text);
  }
  return status;
}

[[nodiscard]] EFI_STATUS DpSortByText(EFI_DEVICE_PATH_PROTOCOL **Paths, UINTN Count) {
  return DpSortByTextKept(Paths, NULL, Count);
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
