#pragma once
// In-place sort of fixed-size elements and the comparers the shell sorts and
// compares names with.

#include "uefi/base.h"
#include "uefi/device_path.h"

// Receives pointers to two elements (for an array of pointers, pointers to
// the pointers); negative, 0 or positive.
typedef INTN (*SortCompare)(const VOID *A, const VOID *B);

// Ascending order of Compare; not stable. Needs one element of pool as scratch:
// without it the buffer is left as it was.
VOID SortElements(VOID *Buffer, UINTN Count, UINTN ElementSize, SortCompare Compare);
// The quick sort itself: the last element is the pivot, elements at or below it
// move to the front in the order met. Stack use grows with log2(Count) only.
VOID QuickSortRange(VOID *Buffer, UINTN Count, UINTN ElementSize, SortCompare Compare, VOID *Scratch);

// Device paths (EFI_DEVICE_PATH_PROTOCOL **) by their text, without regard to
// case (by their bytes when a text cannot be made); a NULL path sorts first.
INTN DpPtrCompareText(const VOID *A, const VOID *B);
// The same order for two paths, keeping the texts it made: *TextA and *TextB
// (NULL when not made yet) are made at most once, and the caller frees them.
INTN DpCompareTextKept(const EFI_DEVICE_PATH_PROTOCOL *A, CHAR16 **TextA, const EFI_DEVICE_PATH_PROTOCOL *B,
                       CHAR16 **TextB);
// Sorts Paths (NULL entries first) as SortElements with DpPtrCompareText does;
// EFI_OUT_OF_RESOURCES, the paths left as they were, when a text cannot be made.
[[nodiscard]] EFI_STATUS DpSortByText(EFI_DEVICE_PATH_PROTOCOL **Paths, UINTN Count);
// DpSortByText with the texts kept: Texts[i] is Paths[i]'s text or NULL (made
// then), and the texts move with their paths; the caller frees them, also
// when this fails.
[[nodiscard]] EFI_STATUS DpSortByTextKept(EFI_DEVICE_PATH_PROTOCOL **Paths, CHAR16 **Texts, UINTN Count);
// Strings (CHAR16 **) without regard to case, through the Unicode collation protocol.
INTN WStrPtrCollate(const VOID *A, const VOID *B);
// Strings (CHAR16 **) exactly.
INTN WStrPtrCompare(const VOID *A, const VOID *B);

// Drops the protocols the comparers found, so the next use looks them up in
// the current firmware. Run by BootServicesTableInit.
VOID SortProtocolsForget();
